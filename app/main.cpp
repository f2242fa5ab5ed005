#include "ErrorBox.h"
#include "KuzApplication.h"
#include "KuzVersion.h"
#include "MainWindow.h"

#include <cstdio>
#include <exception>
#include <span>
#include <string_view>

namespace {

bool asksFor(std::span<char*> arguments, std::string_view option) {
    for (const char* argument : arguments)
        if (argument == option)
            return true;
    return false;
}

// What --help prints: the program takes no options of its own beyond these two.
constexpr char helpText[] =
    "Usage: KUZUtilSQL [Qt options]\n"
    "       KUZUtilSQL --version\n"
    "       KUZUtilSQL --help\n"
    "\n"
    "Looks after the SQL Server databases of the KUZ accounting product: connects to one\n"
    "server, lists the company databases that match a pattern and runs SQL scripts in them.\n"
    "Its settings are kept in KUZUtilSQL.INI in the current directory.\n"
    "\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Qt's standard options are accepted, such as -platform NAME and -display DISPLAY.\n"
    "kuzbatch does the batch run and the reports without a window; see kuzbatch(1).\n";

int run(kuz::KuzApplication& app) {
    kuz::MainWindow mainWindow; // creates the result and grid windows, hidden
    mainWindow.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    // Answered before the application object exists, so they need no display and open no
    // window.
    const std::span arguments(argv + 1, static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
    if (asksFor(arguments, "--help")) {
        std::fputs(helpText, stdout);
        return 0;
    }
    if (asksFor(arguments, "--version")) {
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
