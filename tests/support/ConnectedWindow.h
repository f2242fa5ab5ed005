#pragma once

// The set-up the tests of the main window against the stand-in share: one server for a test
// class, and for each case a fresh current folder, the window shown, the login typed in and,
// where the case wants it, "Bağlan" pressed. Every grid model of the program's windows (the
// table list, the result window's two grids and its grid of merged rows, the grid window) runs
// under QAbstractItemModelTester while the window lives: a model that breaks a rule of Qt's model
// contract on an open, an edit, an insert, a delete or a close fails the running case where it
// happens.
//
// A test class derives from QObject and from this; its initTestCase, init and cleanup call
// the steps below (this class has no slots of its own, so it adds no test functions).
#include "GridWindow.h"
#include "MainWindow.h"
#include "ResultWindow.h"
#include "support/MainWindowHelpers.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QAbstractItemModelTester>
#include <QTableView>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kuz::test {

class ConnectedWindow {
protected:
    std::unique_ptr<StandinServer> server;
    std::optional<TempFolder> dir;
    std::optional<CurrentDirectory> cwd;
    std::unique_ptr<MainWindow> window;

    // initTestCase and cleanupTestCase: one stand-in for the test class.
    void startServer(std::vector<std::string> arguments = {}) {
        server = std::make_unique<StandinServer>(std::move(arguments));
    }
    void stopServer() { server.reset(); }

    // init: the window in a fresh current folder, its grids under test, the login typed in.
    void openWindow() {
        dir.emplace();
        cwd.emplace(dir->path());
        window = std::make_unique<MainWindow>();
        testGridModels();
        window->show();
        enterLogin(*window, server->address(), QString::fromLatin1(StandinServer::password));
    }

    // "Bağlan", then whether it connected: QVERIFY(connectWindow()).
    bool connectWindow() {
        press(button(*window, "Button5"));
        return button(*window, "Button5")->text() == QStringLiteral("Bağlandı");
    }

    // cleanup: the grids' queries closed, so the testers see the models empty again, then the
    // window and the folder gone. A case may have closed and destroyed the window itself.
    void closeWindow() {
        if (window) {
            window->scriptQuery().close();
            window->tableListQuery().close();
            window->reportQuery().close();
        }
        modelTesters_.clear();
        window.reset();
        cwd.reset();
        dir.reset();
    }

private:
    void testGridModels() {
        const QList<QTableView*> grids = {gridView(*window, "DBGrid2"),
                                          gridView(window->resultWindow(), "DBGrid1"),
                                          gridView(window->resultWindow(), "cxGrid1DBTableView1"),
                                          gridView(window->resultWindow(), "CollectedGrid"),
                                          gridView(window->gridWindow(), "cxGrid1DBTableView1")};
        for (QTableView* view : grids)
            modelTesters_.push_back(std::make_unique<QAbstractItemModelTester>(view->model()));
    }

    std::vector<std::unique_ptr<QAbstractItemModelTester>> modelTesters_;
};

} // namespace kuz::test
