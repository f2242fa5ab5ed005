/*
 * Builds the text that the database list and connect commands send: the year's LIKE pattern, the
 * sysdatabases query with its declared fields, and the OLE DB connection strings for a password
 * sign-in or a Kerberos sign-in.
 */
#include "DatabaseList.h"

#include "ConnectionString.h"

namespace kuz {

QString presetDatabasePattern(int year) {
    // For 2024: KUZ_%_2024.
    return QStringLiteral("KUZ_%_") + QString::number(year);
}

QString sqlLiteralText(const QString& text) {
    QString out = text;
    out.replace(u'\'', QStringLiteral("''"));
    return out;
}

QString databaseListStatement(const QString& pattern, bool showMasters) {
    const QString head =
        QStringLiteral("SELECT name,filename FROM master.dbo.sysdatabases WHERE name like '") +
        sqlLiteralText(pattern);
    // Each tail opens with the apostrophe that closes the literal: pattern O'K gives like 'O''K'.
    return showMasters ? head + QStringLiteral("' and name NOT IN "
                                               "('master','model','msdb','tempdb') ")
                       : head + QStringLiteral("' and name NOT IN ('master','model','msdb',"
                                               "'tempdb','KUZ_MASTERV8','KUZ_MASTER',"
                                               "'KUZ_MASTERSB') ");
}

std::vector<FieldDef> databaseListFields() {
    return {{QStringLiteral("name"), FieldKind::Text, 128},
            {QStringLiteral("filename"), FieldKind::Text, 260}};
}

QString assembleConnectionString(const QString& prefix, const QString& user,
                                 const QString& password, const QString& server) {
    // The server is appended unquoted, so parseOleDb reads it as plain text up to the next ";".
    return prefix + QStringLiteral("User ID=") + quoteOleDbValue(user) +
           QStringLiteral(";Password=") + quoteOleDbValue(password) +
           QStringLiteral(";Data Source=") + server;
}

QString assembleIntegratedConnectionString(const QString& prefix, const QString& server) {
    return prefix + QStringLiteral("Integrated Security=SSPI;Data Source=") + server;
}

} // namespace kuz
