// "Windows Yetkilendirmesi" in the main window: the connect command signs in with the user's
// Kerberos ticket (a KDC of the test's own issues it), and the login and password boxes are
// left as they are, saved and never sent.
#include "KuzApplication.h"
#include "MainWindow.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/KerberosRealm.h"
#include "support/MainWindowHelpers.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <memory>

using namespace kuz;
using namespace kuz::test;

class KerberosWindowTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    std::unique_ptr<KerberosRealm> realm;

    // The port is only known after startServer has run, so this is valid from initTestCase on.
    std::string servicePrincipal() const {
        return "MSSQLSvc/127.0.0.1:" + std::to_string(server->port());
    }
    void chooseWindowsAuthentication() {
        window->findChild<QComboBox*>(QStringLiteral("ComboBox1"))
            ->setCurrentText(QStringLiteral("Windows Yetkilendirmesi"));
    }
    // The name "none" is never written by signIn, so pointing at it leaves the connection with no
    // ticket.
    void useCache(const std::string& name) {
        ::setenv("KRB5CCNAME", ("FILE:" + (realm->folder() / name).string()).c_str(), 1);
    }

private slots:
    // The server starts before addService because the service principal carries its port.
    void initTestCase() {
        if (const auto why = KerberosRealm::unavailable())
            QSKIP(("no KDC can run on this machine: " + *why).c_str());
        realm = std::make_unique<KerberosRealm>();
        realm->addUser("alice");
        // Only variables with a value are set here; cleanup unsets them all.
        for (const auto& [name, value] : realm->environment())
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
        const std::filesystem::path keytab = realm->folder() / "server.keytab";
        startServer({"--keytab", keytab.string()});
        realm->addService(servicePrincipal(), "server.keytab");
        // Writes the "tickets" cache once; each test chooses it or "none" with useCache.
        realm->signIn("alice", "tickets");
    }
    void cleanupTestCase() {
        stopServer();
        if (realm)
            for (const auto& entry : realm->environment())
                ::unsetenv(entry.first.c_str());
        realm.reset();
    }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void connectSignsInWithTheTicketAndLeavesTheBoxesAlone() {
        useCache("tickets");
        chooseWindowsAuthentication();
        // The password box gets text that must reach the INI file but never the server.
        edit(*window, "Edit3")->setText(QStringLiteral("not sent"));
        QVERIFY(connectWindow());
        QVERIFY(databaseList(*window)->count() > 0);
        const std::string log = server->log();
        QVERIFY2(log.find("LOGIN alice@KUZ.TEST master") != std::string::npos, log.c_str());
        QVERIFY2(log.find("INTEGRATED user field '', password field 0 characters") !=
                     std::string::npos,
                 log.c_str());
        // The login box keeps its value even though Windows authentication sends no login.
        QCOMPARE(edit(*window, "Edit2")->text(), QStringLiteral("sa"));
        // Closing the window writes KUZUtilSQL.INI, so the file is read only after this.
        QVERIFY(window->close());
        QCOMPARE(readFile(*dir / "KUZUtilSQL.INI"),
                 "[MSSQL]\r\nYetkilendirme=Windows Yetkilendirmesi\r\nSunucu=" + server->address() +
                     "\r\nKullanici=sa\r\nParola=not sent\r\nNO=2024\r\n");
    }

    void withoutATicketTheErrorSaysToRunKinit() {
        useCache("none");
        chooseWindowsAuthentication();
        ErrorBoxCatcher box;
        press(button(*window, "Button5"));
        // QTRY_COMPARE waits, as the error box may appear after press returns.
        QTRY_COMPARE(box.count, 1);
        QVERIFY2(box.text.startsWith(QStringLiteral("no Kerberos ticket: run kinit")),
                 qPrintable(box.text));
        QVERIFY(box.text.contains(QString::fromStdString(servicePrincipal())));
        // After the failure the button still shows the connect caption.
        QCOMPARE(button(*window, "Button5")->text(), QStringLiteral("Bağlan"));
    }
};

int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    KerberosWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "kerberos_window_test.moc"
