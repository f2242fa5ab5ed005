#include "ErrorBox.h"
#include "KuzApplication.h"
#include "KuzVersion.h"
#include "MainWindow.h"

#include <cstdio>
#include <exception>
#include <span>
#include <string_view>

namespace {

bool asksForVersion(std::span<char*> arguments) {
    for (const char* argument : arguments)
        if (std::string_view(argument) == "--version")
            return true;
    return false;
}

int run(kuz::KuzApplication& app) {
    kuz::MainWindow mainWindow; // creates the result and grid windows, hidden
    mainWindow.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    // Answered before the application object exists, so it needs no display and opens no window.
    if (argc > 1 && asksForVersion(std::span(argv + 1, static_cast<std::size_t>(argc - 1)))) {
        std::printf("KUZUtilSQL %s\n", kuz::programVersion);
        return 0;
    }
    kuz::KuzApplication app(argc, argv);
    // Failures that escape start-up or the event loop itself end the program after the box.
    try {
        run(app);
    } catch (const std::exception& e) {
        kuz::showErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        kuz::showErrorBox(QString());
    }
    return 0;
}
