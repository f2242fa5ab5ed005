#include "BatchLogin.h"

#include "DatabaseList.h"
#include "PasswordPrompt.h"
#include "ProfileFile.h"
#include "Settings.h"

#include <cstdlib>
#include <filesystem>

namespace kuz {

std::vector<ServerLogin> batchLogins(const BatchOptions& o) {
    if (o.kerberos) {
        // The ticket is the user's own: no password is read, from anywhere.
        if (o.servers.isEmpty())
            throw UsageError("--kerberos needs the servers: give --server or --servers");
        std::vector<ServerLogin> logins;
        for (const QString& server : o.servers)
            logins.push_back({server, assembleIntegratedConnectionString(o.prefix, server)});
        return logins;
    }
    const char* fromEnvironment = std::getenv("KUZ_PASSWORD");
    if (o.servers.isEmpty() && !o.user) {
        if (!std::filesystem::exists(settings::filePath()))
            throw UsageError(
                QStringLiteral("No --server and --user, and no KUZUtilSQL.INI in %1")
                    .arg(QString::fromStdString(std::filesystem::current_path().string()))
                    .toStdString());
        // A file without the key would give the built-in default server: somewhere else than
        // the user meant, after a long wait.
        if (ProfileFile(settings::filePath())
                .readString(settings::section, settings::keyServer, {})
                .isEmpty())
            throw UsageError(
                QStringLiteral("KUZUtilSQL.INI in %1 names no server (key %2 in "
                               "section [%3]): give --server and --user")
                    .arg(QString::fromStdString(std::filesystem::current_path().string()),
                         settings::keyServer, settings::section)
                    .toStdString());
        const SavedBoxes saved = settings::load();
        const QString password =
            fromEnvironment ? QString::fromUtf8(fromEnvironment) : saved.password;
        return {
            {saved.server, assembleConnectionString(o.prefix, saved.user, password, saved.server)}};
    }
    const SavedBoxes saved = settings::load();
    const QStringList servers = o.servers.isEmpty() ? QStringList{saved.server} : o.servers;
    const QString user = o.user.value_or(saved.user);
    const QString password =
        fromEnvironment ? QString::fromUtf8(fromEnvironment)
                        : readPasswordFromTerminal(user, servers.join(QStringLiteral(", ")));
    std::vector<ServerLogin> logins;
    for (const QString& server : servers)
        logins.push_back({server, assembleConnectionString(o.prefix, user, password, server)});
    return logins;
}

} // namespace kuz
