#include "Connection.h"

#include "ConnectionString.h"
#include "KerberosSignIn.h"
#include "Odbc.h"
#include "TlsProbe.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace kuz {
namespace {

QStringList installedDrivers(const OdbcHandle& env) {
    QStringList drivers;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[256] = {};
        SQLWCHAR attributes[1024] = {};
        SQLSMALLINT nameLength = 0, attributesLength = 0;
        // The end of the list, or a failure to read it, ends the list: a missing driver is
        // then reported by the connection string's translation.
        SQLRETURN rc = SQLDriversW(env.get(), direction, name, 256, &nameLength, attributes, 1024,
                                   &attributesLength);
        if (!SQL_SUCCEEDED(rc))
            break;
        drivers.append(QString::fromUtf16(reinterpret_cast<const char16_t*>(name)));
        direction = SQL_FETCH_NEXT;
    }
    return drivers;
}

// The connection string's ODBC target, with the certificate authorities KUZ_CA_FILE names.
OdbcTarget targetOf(const QString& connectionString, const OdbcHandle& env) {
    OdbcTarget target = translateConnectionString(connectionString, installedDrivers(env));
    // Another set of certificate authorities than the system's, for FreeTDS (Microsoft's
    // drivers read OpenSSL's own SSL_CERT_FILE).
    if (const char* ca = std::getenv("KUZ_CA_FILE"); ca && *ca)
        target.caFile = QFile::decodeName(ca);
    return target;
}

// A data source name of its own: the driver manager keeps what it read of a data source by
// its name, and would reach an earlier server.
QString newDataSourceName() {
    static std::atomic<unsigned> serial = 0;
    return QStringLiteral("KUZUtilSQL-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
}

// What a target's data source says, whatever its name: the key of a prepared one.
QString sectionKey(const OdbcTarget& target) {
    return target.dataSourceSection(QStringLiteral("KUZUtilSQL"));
}

// The data sources prepareDataSources wrote, by their section's key; only read once other
// threads run. The file goes at the end of the process.
struct PreparedDataSources {
    QTemporaryFile file;
    std::map<QString, QString> names;
};

PreparedDataSources& preparedDataSources() {
    static PreparedDataSources prepared;
    return prepared;
}

// Sets an environment variable while the object lives, and gives back its earlier value.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const QString& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, QFile::encodeName(value).constData(), 1);
    }
    ~EnvironmentVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A private odbc.ini holding one data source, named by the ODBCINI environment variable while
// the object lives; the file goes with it. The variable belongs to the whole process, so one
// connection at a time goes through it. Each data source has a name of its own: the driver
// manager keeps what it read of a data source by its name, and would reach an earlier server.
// When FreeTDS is to check the certificate, the same file is also FreeTDS's configuration
// file (FREETDSCONF), whose section alone can name a CA file: FreeTDS 1.3 reads no setting that
// would name a configuration file per connection, and reads this one, and the CA file, only
// while the connection opens.
class PrivateDataSource {
public:
    explicit PrivateDataSource(const OdbcTarget& target)
        : lock_(mutex()), name_(newDataSourceName()) {
        if (!file_.open() || file_.write(target.dataSourceSection(name_).toUtf8()) < 0 ||
            !file_.flush())
            throw DbError("The connection's data source file could not be written: " +
                          file_.errorString().toStdString());
        odbcIni_.emplace("ODBCINI", file_.fileName());
        if (target.isFreeTds() && target.checksCertificate())
            freeTdsConf_.emplace("FREETDSCONF", file_.fileName());
    }
    const QString& name() const { return name_; }
    PrivateDataSource(const PrivateDataSource&) = delete;
    PrivateDataSource& operator=(const PrivateDataSource&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> lock_;
    QString name_;
    QTemporaryFile file_;
    std::optional<EnvironmentVariable> odbcIni_, freeTdsConf_;
};

// The records of a failed connection attempt that say it failed before the login: the
// TLS handshake, or a server that offers no encryption to a driver that required it.
// FreeTDS says so with its error 20002 ("Adaptive Server connection failed"), Microsoft's
// drivers with SQLSTATE 08001.
bool failedBeforeLogin(const OdbcHandle& dbc, const OdbcTarget& target) {
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[512] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc.get(), i, state, &native, text,
                                          static_cast<SQLSMALLINT>(std::size(text)), &length)))
            return false;
        if (target.isFreeTds()
                ? native == 20002
                : QString::fromUtf16(reinterpret_cast<const char16_t*>(state)) == u"08001")
            return true;
    }
}

// The message of a connection that asked for encryption and failed before the login: what the
// server offers and, when its certificate fails the check, why and whose it is, before the
// driver's own diagnostics. A server this cannot ask (a named instance, whose port only the
// driver finds) leaves the driver's diagnostics alone.
DbError encryptionFailure(const DbError& driver, const OdbcTarget& target, int timeoutSeconds) {
    if (!target.instance.isEmpty() && !target.port)
        return driver;
    ServerEncryption server;
    try {
        server = probeServerEncryption(target.host, target.port.value_or(1433), target.caFile,
                                       timeoutSeconds);
    } catch (const std::exception&) {
        return driver;
    }
    QString message;
    if (!server.offered) {
        message =
            QStringLiteral("Encryption was asked for (Encrypt=%1), but the server %2 "
                           "offers none.")
                .arg(target.encryption == OdbcTarget::Encryption::Strict ? QStringLiteral("strict")
                                                                         : QStringLiteral("yes"),
                     target.host);
    } else if (!server.problem.isEmpty() && target.checksCertificate()) {
        message = QStringLiteral("The server's certificate failed the check (%1). Its subject: "
                                 "%2; issued by: %3.")
                      .arg(server.problem, server.subject, server.issuer);
    } else {
        return driver;
    }
    return DbError((message + u'\n').toStdString() + driver.what(), driver.sqlState,
                   driver.nativeError);
}

// The message of a failed Kerberos sign-in. The driver says only that the connection failed
// when it could not get a ticket: what the user lacks is found here (no ticket, an expired
// one, a service principal the KDC does not know). A server that refused the ticket has its
// own message, to which the principal it was asked to accept is added.
DbError kerberosFailure(const DbError& driver, const OdbcTarget& target) {
    const std::string principal = target.servicePrincipal().toStdString();
    if (const std::optional<std::string> problem = kerberosProblem(principal))
        return DbError(*problem, driver.sqlState, driver.nativeError);
    return DbError(std::string(driver.what()) + "\n(Kerberos sign-in as the service principal " +
                       principal + ")",
                   driver.sqlState, driver.nativeError);
}

} // namespace

void prepareDataSources(const QStringList& connectionStrings) {
    PreparedDataSources& prepared = preparedDataSources();
    OdbcHandle env(SQL_HANDLE_ENV, SQLHANDLE{});
    check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0),
          env, "The ODBC driver manager refused ODBC 3");
    QString text;
    bool freeTdsChecks = false;
    for (const QString& connectionString : connectionStrings) {
        std::vector<OdbcTarget> targets;
        try {
            const OdbcTarget target = targetOf(connectionString, env);
            targets = {target};
            // Tried first, when the server may do without encryption (see Connection::open).
            if (target.encryption == OdbcTarget::Encryption::IfOffered)
                targets.push_back(target.withEncryption());
            for (const OdbcTarget& t : targets)
                if (!prepared.names.contains(sectionKey(t))) {
                    const QString name = newDataSourceName();
                    text += t.dataSourceSection(name) + u'\n';
                    prepared.names.emplace(sectionKey(t), name);
                    freeTdsChecks = freeTdsChecks || (t.isFreeTds() && t.checksCertificate());
                }
        } catch (const std::exception&) {
            // A string that cannot be translated fails when its connection opens, saying why.
        }
    }
    if (prepared.names.empty())
        return;
    if (!prepared.file.open() || prepared.file.write(text.toUtf8()) < 0 || !prepared.file.flush())
        throw DbError("The connections' data source file could not be written: " +
                      prepared.file.errorString().toStdString());
    const QByteArray path = QFile::encodeName(prepared.file.fileName());
    ::setenv("ODBCINI", path.constData(), 1);
    if (freeTdsChecks)
        ::setenv("FREETDSCONF", path.constData(), 1);
}

Connection::Connection() = default;

Connection::~Connection() {
    close();
}

void Connection::open() {
    if (dbc_)
        return;
    auto env = std::make_unique<OdbcHandle>(SQL_HANDLE_ENV, SQLHANDLE{});
    check(SQLSetEnvAttr(env->get(), SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0),
          *env, "The ODBC driver manager refused ODBC 3");
    OdbcTarget target = targetOf(connectionString_, *env);
    auto dbc = std::make_unique<OdbcHandle>(SQL_HANDLE_DBC, env->get());
    const auto timeout =
        static_cast<std::intptr_t>(target.connectTimeout.value_or(timeoutSeconds_));
    check(SQLSetConnectAttrW(dbc->get(), SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(timeout), 0),
          *dbc, "The login time-out could not be set");
    if (!target.database.isEmpty())
        check(SQLSetConnectAttrW(dbc->get(), SQL_ATTR_CURRENT_CATALOG, wide(target.database),
                                 SQL_NTS),
              *dbc, "The database could not be chosen");
    // The user and the password go as SQLConnect's own arguments, which every driver takes as
    // they are; in a connection string FreeTDS cannot take a "}" (it does not unescape "}}").
    // A prepared data source leaves the environment alone; any other is set up for this
    // connection alone.
    auto connect = [&](const OdbcTarget& t) {
        const std::map<QString, QString>& prepared = preparedDataSources().names;
        const auto found = prepared.find(sectionKey(t));
        std::optional<PrivateDataSource> source;
        if (found == prepared.end())
            source.emplace(t);
        const QString& name = source ? source->name() : found->second;
        return SQLConnectW(dbc->get(), wide(name), SQL_NTS, wide(t.user), SQL_NTS, wide(t.password),
                           SQL_NTS);
    };
    SQLRETURN rc = SQL_ERROR;
    if (target.encryption == OdbcTarget::Encryption::IfOffered) {
        // Neither driver has a mode that encrypts everything when the server can and nothing
        // when it cannot: ask for encryption first, and do without it only where the server
        // offers none.
        rc = connect(target.withEncryption());
        if (!SQL_SUCCEEDED(rc) && failedBeforeLogin(*dbc, target))
            rc = connect(target);
    } else {
        rc = connect(target);
        if (!SQL_SUCCEEDED(rc) && failedBeforeLogin(*dbc, target))
            throw encryptionFailure(
                diagnostics(SQL_HANDLE_DBC, dbc->get(), "The connection could not be opened"),
                target, static_cast<int>(timeout));
    }
    if (!SQL_SUCCEEDED(rc) && target.integrated)
        throw kerberosFailure(
            diagnostics(SQL_HANDLE_DBC, dbc->get(), "The connection could not be opened"), target);
    check(rc, *dbc, "The connection could not be opened");
    env_ = std::move(env);
    dbc_ = std::move(dbc);
    if (afterConnect_)
        afterConnect_();
}

void Connection::close() {
    if (!dbc_)
        return;
    readUnreadResult();
    // Nothing to report on a close (it runs in the destructor too): a failed disconnect still
    // frees the handles.
    SQLDisconnect(dbc_->get());
    dbc_.reset();
    env_.reset();
}

QString Connection::currentDatabase() const {
    if (!dbc_)
        return {};
    SQLWCHAR name[256] = {};
    SQLINTEGER length = 0;
    // Shown in the status bar and read while a failure is being reported: a name that cannot
    // be read is shown as none rather than raising a second error.
    if (!SQL_SUCCEEDED(
            SQLGetConnectAttrW(dbc_->get(), SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length)))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(name));
}

void* Connection::nativeHandle() const {
    return dbc_ ? dbc_->get() : nullptr;
}

void Connection::setUnreadResult(const void* owner, std::function<void()> readRest) {
    unreadOwner_ = owner;
    readUnread_ = std::move(readRest);
}

void Connection::clearUnreadResult(const void* owner) {
    if (unreadOwner_ != owner)
        return;
    unreadOwner_ = nullptr;
    readUnread_ = nullptr;
}

void Connection::readUnreadResult() {
    const std::function<void()> read = std::exchange(readUnread_, nullptr);
    unreadOwner_ = nullptr;
    if (!read)
        return;
    try {
        read();
    } catch (const std::exception&) {
        // The query that held the result keeps the failure and tells its views.
    }
}

} // namespace kuz
