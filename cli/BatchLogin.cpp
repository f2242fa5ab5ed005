#include "BatchLogin.h"

#include "DatabaseList.h"
#include "PasswordPrompt.h"
#include "Settings.h"

#include <cstdlib>
#include <filesystem>

namespace kuz {

QString batchConnectionString(const BatchOptions& o) {
    const char* fromEnvironment = std::getenv("KUZ_PASSWORD");
    if (!o.server && !o.user) {
        if (!std::filesystem::exists(settings::filePath()))
            throw UsageError(
                QStringLiteral("No --server and --user, and no KUZUtilSQL.INI in %1")
                    .arg(QString::fromStdString(std::filesystem::current_path().string()))
                    .toStdString());
        const SavedBoxes saved = settings::load();
        const QString password =
            fromEnvironment ? QString::fromUtf8(fromEnvironment) : saved.password;
        return assembleConnectionString(o.prefix, saved.user, password, saved.server);
    }
    const SavedBoxes saved = settings::load();
    const QString server = o.server.value_or(saved.server);
    const QString user = o.user.value_or(saved.user);
    const QString password = fromEnvironment ? QString::fromUtf8(fromEnvironment)
                                             : readPasswordFromTerminal(user, server);
    return assembleConnectionString(o.prefix, user, password, server);
}

} // namespace kuz
