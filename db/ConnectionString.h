#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kuz {

// What an OLE DB connection string of the program ("Provider=SQLOLEDB.1;...;User ID=...;
// Password=...;Data Source=...") asks for, in the terms of an ODBC SQL Server driver.
struct OdbcTarget {
    QString driver; // the ODBC driver's registered name
    QString host;
    QString instance;        // from "host\instance"
    std::optional<int> port; // from "host,port"
    QString user;
    QString password;
    // Integrated Security=SSPI: sign in with the user's Kerberos ticket; no user name or
    // password is sent, whatever the string holds.
    bool integrated = false;
    QString database;                  // Initial Catalog
    std::optional<int> connectTimeout; // seconds; overrides the connection's own time-out
    enum class Encryption {
        // No Encrypt key: the whole connection encrypted when the server offers TLS, in clear
        // when it offers none, the certificate unchecked. The connection tries withEncryption()
        // first and this target (the driver's own default) when the server offers none.
        IfOffered,
        No,     // the driver's default: the login encrypted when the server can, the rest not
        Yes,    // the whole connection encrypted, the certificate checked unless trusted
        Strict, // TDS 8: TLS before anything else, the certificate checked
    };
    Encryption encryption = Encryption::IfOffered;
    bool trustServerCertificate = false;
    QString hostNameInCertificate; // the name the certificate must hold, when not the host's
    // The PEM file of the certificate authorities that FreeTDS trusts; empty: the system's.
    QString caFile;

    bool isFreeTds() const;
    // Whether the driver is to check the server's certificate.
    bool checksCertificate() const;
    // This target with the whole connection encrypted and the certificate unchecked: the first
    // attempt of a connection without an Encrypt key.
    OdbcTarget withEncryption() const;
    // The Kerberos service principal the driver asks a ticket for: MSSQLSvc/host:port (1433
    // unless the string names a port).
    QString servicePrincipal() const;
    // The ODBC connection string, every value brace-quoted. (FreeTDS cannot take a "}" in
    // it: the connection itself goes through dataSourceSection.) It cannot name a CA file:
    // with a certificate to check, FreeTDS needs the data source.
    QString connectionString() const;
    // A data source of an odbc.ini file, named `name`, that reaches this server with this
    // driver: everything but the user, the password and the database, which SQLConnect and a
    // connection attribute pass unchanged, whatever characters they hold. When FreeTDS is to
    // check the certificate, the file also holds a freetds.conf section that the data source
    // names (the only place FreeTDS reads a CA file from), and the same file must be named by
    // FREETDSCONF while the connection opens.
    QString dataSourceSection(const QString& name) const;
};

// The SQL Server ODBC drivers, in the order of preference.
QStringList preferredSqlServerDrivers();

// Reads the OLE DB string: keys in any letter case, values plain or quoted with " or ' (the
// quote doubled inside), unknown keys and Persist Security Info ignored. Integrated Security
// (SSPI, true or yes) or Trusted_Connection (yes or true) chooses Kerberos sign-in. The provider
// (SQLOLEDB, SQLNCLI, MSOLEDBSQL) chooses the first of the preferred drivers that is among
// installedDrivers. Throws std::runtime_error with the message the user reads.
OdbcTarget translateConnectionString(const QString& oledb, const QStringList& installedDrivers);

// Quotes a value by the OLE DB rules where it needs it (";", "=", quotes, blanks at its ends),
// so that the driver receives what was typed.
QString quoteOleDbValue(const QString& value);

} // namespace kuz
