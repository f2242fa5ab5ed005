/*
 * Turns the program's OLE DB connection string into an OdbcTarget, then writes that target out for
 * an ODBC SQL Server driver. translateConnectionString splits the text with parseOleDb and maps
 * each known key onto a field, reading yes/no and encryption values strictly. It then takes the
 * first preferred driver that the caller lists as installed. The target yields either a
 * brace-quoted ODBC connection string or an odbc.ini data source section; both branch on isFreeTds
 * and share the Microsoft keywords from microsoftEncryption. quoteOleDbValue works the other way,
 * quoting a typed value so that parseOleDb reads it back unchanged.
 */
#include "ConnectionString.h"

#include <QList>
#include <QPair>
#include <stdexcept>

namespace kuz {
namespace {

// Serves both as the last preferred driver and as the name isFreeTds compares against in any
// letter case.
const QString freeTds = QStringLiteral("FreeTDS");

using Items = QList<QPair<QString, QString>>;

// Yields the pairs in their order with duplicates kept, so the caller applies a later key after an
// earlier one and the later one wins. Keys are trimmed, plain values trimmed, and quoted values
// kept as written. Example: `A = 1; B='x''y' ;C` gives (A,1) and (B,x'y); the blank after the
// closing quote is dropped, and C has no "=" so it is skipped.
Items parseOleDb(const QString& text) {
    Items items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype eq = text.indexOf(u'=', i);
        qsizetype semi = text.indexOf(u';', i);
        // Also taken when the only "=" lies in a later piece, so "C;D=1" skips C and then reads
        // D=1.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A piece without "=": nothing to read, go on after it.
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text[i].isSpace())
            ++i;
        QString value;
        // A quoted value runs to its matching quote, with a doubled quote read as one; whatever
        // follows the closing quote up to the next ";" is dropped, and an unclosed quote takes the
        // rest of the text.
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const QChar quote = text[i++];
            for (; i < n; ++i) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i];
            }
            qsizetype end = text.indexOf(u';', i);
            i = end < 0 ? n : end + 1;
        } else {
            qsizetype end = text.indexOf(u';', i);
            // A plain value runs to the next ";" or the end, so it can hold no ";" itself.
            value = text.mid(i, (end < 0 ? n : end) - i).trimmed();
            i = end < 0 ? n : end + 1;
        }
        // A piece such as "=x" has an empty key and is dropped.
        if (!key.isEmpty())
            items.append({key, value});
    }
    return items;
}

// The values SQL Server's drivers take for Encrypt (and the OLE DB "Use Encryption for Data"),
// in any letter case. Anything else is refused: read as "no", a typo such as "on" would send
// every script in clear without a word.
using Encryption = OdbcTarget::Encryption;

Encryption encryptionValue(const QString& key, const QString& value) {
    const QString v = value.trimmed().toLower();
    if (v == u"yes" || v == u"true" || v == u"mandatory")
        return Encryption::Yes;
    if (v == u"no" || v == u"false" || v == u"optional")
        return Encryption::No;
    if (v == u"strict")
        return Encryption::Strict;
    throw std::runtime_error(
        QStringLiteral("%1=%2: the value must be yes, no, true, false, mandatory, optional or "
                       "strict")
            .arg(key.trimmed(), value)
            .toStdString());
}

// Integrated Security takes SSPI as well as the yes and no of Trusted_Connection.
bool integratedValue(const QString& key, const QString& value) {
    const QString v = value.trimmed().toLower();
    if (v == u"sspi" || v == u"yes" || v == u"true")
        return true;
    if (v == u"no" || v == u"false")
        return false;
    throw std::runtime_error(QStringLiteral("%1=%2: the value must be SSPI, yes, no, true or false")
                                 .arg(key.trimmed(), value)
                                 .toStdString());
}

// Trust Server Certificate takes only these four words in any case; any other value throws instead
// of falling back to a default.
bool trustValue(const QString& key, const QString& value) {
    const QString v = value.trimmed().toLower();
    if (v == u"yes" || v == u"true")
        return true;
    if (v == u"no" || v == u"false")
        return false;
    throw std::runtime_error(QStringLiteral("%1=%2: the value must be yes, no, true or false")
                                 .arg(key.trimmed(), value)
                                 .toStdString());
}

// Doubles each "}" so the driver reads the value back whole: a}b becomes {a}}b}.
QString braced(const QString& value) {
    QString escaped = value;
    escaped.replace(u'}', QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

} // namespace

// translateConnectionString walks this list in its outer loop, so driver 18 beats 17 and 17 beats
// FreeTDS when several are installed.
QStringList preferredSqlServerDrivers() {
    return {QStringLiteral("ODBC Driver 18 for SQL Server"),
            QStringLiteral("ODBC Driver 17 for SQL Server"), freeTds};
}

bool OdbcTarget::isFreeTds() const {
    return driver.compare(freeTds, Qt::CaseInsensitive) == 0;
}

// Strict checks even when the certificate is trusted; Yes checks unless it is trusted; No and
// IfOffered never check.
bool OdbcTarget::checksCertificate() const {
    return encryption == Encryption::Strict ||
           (encryption == Encryption::Yes && !trustServerCertificate);
}

// An instance name plays no part here: host db1 with no port gives MSSQLSvc/db1:1433.
QString OdbcTarget::servicePrincipal() const {
    return QStringLiteral("MSSQLSvc/%1:%2").arg(host).arg(port.value_or(1433));
}

// Every other field, hostNameInCertificate included, is kept from the copy.
OdbcTarget OdbcTarget::withEncryption() const {
    OdbcTarget t = *this;
    t.encryption = Encryption::Yes;
    t.trustServerCertificate = true;
    return t;
}

namespace {

// An odbc.ini or freetds.conf line holds its value up to the line's end, without quoting;
// blanks around it are dropped.
void checkConfigValue(const QString& what, const QString& v) {
    if (v.contains(u'\n') || v.contains(u'\r') || v != v.trimmed())
        throw std::runtime_error(what.toStdString() + " \"" + v.toStdString() +
                                 "\" holds a line break or blanks at its ends");
}

// Microsoft's drivers: their own keywords, as "key=value" pairs.
QList<QPair<QString, QString>> microsoftEncryption(const OdbcTarget& t) {
    using E = OdbcTarget::Encryption;
    QList<QPair<QString, QString>> keys;
    // IfOffered falls to the last branch and is written as Encrypt=no.
    keys.append({QStringLiteral("Encrypt"), t.encryption == E::Strict ? QStringLiteral("strict")
                                            : t.encryption == E::Yes  ? QStringLiteral("yes")
                                                                      : QStringLiteral("no")});
    // Under strict, TrustServerCertificate is never written, which matches checksCertificate
    // ignoring the trust flag there.
    if (t.trustServerCertificate && t.encryption != E::Strict)
        keys.append({QStringLiteral("TrustServerCertificate"), QStringLiteral("yes")});
    if (!t.hostNameInCertificate.isEmpty())
        keys.append({QStringLiteral("HostNameInCertificate"), t.hostNameInCertificate});
    return keys;
}

} // namespace

QString OdbcTarget::dataSourceSection(const QString& name) const {
    // Each value that lands on an ini line is checked before any text is built, so a bad value
    // throws before anything is returned.
    checkConfigValue(QStringLiteral("The server name"), host);
    checkConfigValue(QStringLiteral("The server name"), instance);
    checkConfigValue(QStringLiteral("The host name in the certificate"), hostNameInCertificate);
    checkConfigValue(QStringLiteral("The CA file"), caFile);
    QString server = host;
    if (!instance.isEmpty())
        server += u'\\' + instance;
    // Microsoft's drivers read the port from "host,port" in Server; FreeTDS gets it on a line of
    // its own further down.
    if (port && !isFreeTds())
        server += u',' + QString::number(*port);
    QString s = u'[' + name + QStringLiteral("]\nDriver = ") + driver + u'\n';
    // With an empty user name both drivers sign in with the user's Kerberos ticket; the key
    // says so to Microsoft's, which also needs it.
    if (integrated)
        s += QStringLiteral("Trusted_Connection = Yes\n");
    // This branch returns early: no Server, Encryption or Microsoft key is written, and the
    // freetds.conf section carries the host, port, instance and encryption instead.
    if (isFreeTds() && checksCertificate()) {
        // FreeTDS reads a CA file only from a freetds.conf section, which the data source
        // names; it checks the certificate's name against the section's host.
        const QString tds = name + QStringLiteral("-server");
        // Example: name kuz gives Servername = kuz-server, followed in the same text by a
        // [kuz-server] section.
        s += QStringLiteral("Servername = ") + tds +
             QStringLiteral("\nTDS_Version = 7.4\nClientCharset = UTF-8\n\n[") + tds +
             QStringLiteral("]\nhost = ") + host + u'\n';
        if (port)
            s += QStringLiteral("port = ") + QString::number(*port) + u'\n';
        if (!instance.isEmpty())
            s += QStringLiteral("instance = ") + instance + u'\n';
        s += QStringLiteral("encryption = require\nca file = ") +
             (caFile.isEmpty() ? QStringLiteral("system") : caFile) +
             QStringLiteral("\ncheck certificate hostname = yes\n");
        return s;
    }
    s += QStringLiteral("Server = ") + server + u'\n';
    // Reached for FreeTDS only when no certificate is to be checked, so Encryption = require is
    // written only for Yes with a trusted certificate; No and IfOffered add nothing.
    if (isFreeTds()) {
        if (port)
            s += QStringLiteral("Port = ") + QString::number(*port) + u'\n';
        s += QStringLiteral("TDS_Version = 7.4\nClientCharset = UTF-8\n");
        if (encryption == Encryption::Yes)
            s += QStringLiteral("Encryption = require\n");
    } else {
        for (const auto& [key, value] : microsoftEncryption(*this))
            s += key + QStringLiteral(" = ") + value + u'\n';
    }
    return s;
}

QString OdbcTarget::connectionString() const {
    // Driver, server, user, password and database all go through braced, so a ";" or "}" in them
    // reaches the driver intact.
    QString s = QStringLiteral("DRIVER=") + braced(driver) + u';';
    QString server = host;
    if (!instance.isEmpty())
        server += u'\\' + instance;
    if (port && !isFreeTds())
        server += u',' + QString::number(*port);
    s += QStringLiteral("SERVER=") + braced(server) + u';';
    // FreeTDS does not read "host,port": it takes the port apart.
    if (port && isFreeTds())
        s += QStringLiteral("PORT=") + QString::number(*port) + u';';
    // With integrated sign-in no UID or PWD is written at all, whatever those fields hold.
    if (integrated) {
        s += QStringLiteral("Trusted_Connection=Yes;");
    } else {
        s += QStringLiteral("UID=") + braced(user) + u';';
        s += QStringLiteral("PWD=") + braced(password) + u';';
    }
    if (!database.isEmpty())
        s += QStringLiteral("DATABASE=") + braced(database) + u';';
    if (isFreeTds()) {
        s += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
        if (encryption == Encryption::Yes)
            s += QStringLiteral("Encryption=require;");
    } else {
        // Only HostNameInCertificate is braced: the other values are the fixed words
        // microsoftEncryption produces.
        for (const auto& [key, value] : microsoftEncryption(*this))
            s += key + u'=' + (key == u"HostNameInCertificate" ? braced(value) : value) + u';';
    }
    return s;
}

OdbcTarget translateConnectionString(const QString& oledb, const QStringList& installedDrivers) {
    OdbcTarget t;
    QString provider;
    // Keys match after lower-casing and collapsing inner blanks, so "Initial  Catalog" and
    // "INITIAL CATALOG" are the same key; a repeated key overwrites the earlier one.
    for (const auto& [rawKey, value] : parseOleDb(oledb)) {
        const QString key = rawKey.toLower().simplified();
        if (key == u"provider") {
            provider = value;
        } else if (key == u"user id" || key == u"uid" || key == u"user") {
            t.user = value;
        } else if (key == u"password" || key == u"pwd") {
            t.password = value;
        } else if (key == u"data source" || key == u"server" || key == u"address" ||
                   key == u"addr") {
            QString server = value.trimmed();
            // The last comma splits off the port, then the first backslash splits off the
            // instance: srv\SQL,1450 gives port 1450, instance SQL and host srv.
            if (qsizetype comma = server.lastIndexOf(u','); comma >= 0) {
                bool ok = false;
                const int port = server.mid(comma + 1).trimmed().toInt(&ok);
                if (!ok || port <= 0 || port > 65535)
                    throw std::runtime_error("The port in the server name \"" +
                                             value.toStdString() + "\" is not a number");
                t.port = port;
                server = server.left(comma).trimmed();
            }
            if (qsizetype slash = server.indexOf(u'\\'); slash >= 0) {
                t.instance = server.mid(slash + 1);
                server = server.left(slash);
            }
            // The local-server spellings become the loopback address.
            if (server.compare(u"(local)", Qt::CaseInsensitive) == 0 || server == u".")
                server = QStringLiteral("127.0.0.1");
            t.host = server;
        } else if (key == u"integrated security" || key == u"trusted_connection") {
            t.integrated = integratedValue(rawKey, value);
        } else if (key == u"initial catalog" || key == u"database") {
            t.database = value;
        } else if (key == u"connect timeout" || key == u"connection timeout" || key == u"timeout") {
            bool ok = false;
            const int seconds = value.trimmed().toInt(&ok);
            // Zero seconds is accepted; negative or non-numeric values throw.
            if (!ok || seconds < 0)
                throw std::runtime_error("Connect Timeout must be a number of seconds, not \"" +
                                         value.toStdString() + "\"");
            t.connectTimeout = seconds;
        } else if (key == u"use encryption for data" || key == u"encrypt") {
            t.encryption = encryptionValue(rawKey, value);
        } else if (key == u"trust server certificate" || key == u"trustservercertificate") {
            t.trustServerCertificate = trustValue(rawKey, value);
        } else if (key == u"host name in certificate" || key == u"hostnameincertificate") {
            t.hostNameInCertificate = value.trimmed();
        }
        // Persist Security Info and every other key play no part here.
    }

    // Cleared after the loop, so Integrated Security wins wherever it stands relative to User ID
    // and Password.
    if (t.integrated) {
        t.user.clear();
        t.password.clear();
    }
    // Any provider that starts with one of these names, such as SQLOLEDB.1, passes; a string with
    // no Provider leaves the name empty and throws.
    const QString p = provider.trimmed().toUpper();
    if (!(p.startsWith(u"SQLOLEDB") || p.startsWith(u"SQLNCLI") || p.startsWith(u"MSOLEDBSQL")))
        throw std::runtime_error("Provider cannot be found. It may not be properly installed. (" +
                                 provider.toStdString() + ")");
    // Outer loop in order of preference, inner loop over the installed list, so the most preferred
    // installed driver is taken under its installed spelling. The FreeTDS checks can only run once
    // that driver has been chosen.
    for (const QString& d : preferredSqlServerDrivers()) {
        for (const QString& installed : installedDrivers) {
            if (installed.compare(d, Qt::CaseInsensitive) == 0) {
                t.driver = installed;
                if (t.encryption == Encryption::Strict && t.isFreeTds())
                    throw std::runtime_error(
                        "Encrypt=strict needs Microsoft's ODBC Driver 18 for SQL Server: the "
                        "FreeTDS driver cannot do strict encryption");
                if (!t.hostNameInCertificate.isEmpty() && t.isFreeTds())
                    throw std::runtime_error(
                        "Host Name In Certificate needs Microsoft's ODBC driver for SQL Server: "
                        "the FreeTDS driver checks the certificate against the server's name");
                return t;
            }
        }
    }
    // Also reached when installedDrivers is empty.
    throw std::runtime_error("No SQL Server ODBC driver is installed: install Microsoft's ODBC "
                             "Driver 18 or 17 for SQL Server, or FreeTDS (Debian package tdsodbc)");
}

// A value with no ";", "=", quote or blank at either end, the empty value included, comes back
// unchanged. Otherwise it is wrapped in double quotes with each inner double quote doubled, the
// form parseOleDb reads back: a;b"c becomes "a;b""c".
QString quoteOleDbValue(const QString& value) {
    const bool needs = value.contains(u';') || value.contains(u'=') || value.contains(u'"') ||
                       value.contains(u'\'') ||
                       (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needs)
        return value;
    // Double quotes around it, a double quote inside written twice.
    QString inner = value;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

} // namespace kuz
