#include "Connection.h"

#include "ConnectionString.h"
#include "Odbc.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <cstdlib>
#include <mutex>
#include <optional>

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

// A private odbc.ini holding one data source, named by the ODBCINI environment variable while
// the object lives; the file goes with it. The variable belongs to the whole process, so one
// connection at a time goes through it. Each data source has a name of its own: the driver
// manager keeps what it read of a data source by its name, and would reach an earlier server.
class PrivateDataSource {
public:
    explicit PrivateDataSource(const OdbcTarget& target) : lock_(mutex()) {
        static unsigned serial = 0;
        name_ = QStringLiteral("KUZUtilSQL-%1-%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(++serial);
        if (!file_.open() || file_.write(target.dataSourceSection(name_).toUtf8()) < 0 ||
            !file_.flush())
            throw DbError("The connection's data source file could not be written: " +
                          file_.errorString().toStdString());
        if (const char* old = std::getenv("ODBCINI"))
            old_ = old;
        ::setenv("ODBCINI", QFile::encodeName(file_.fileName()).constData(), 1);
    }
    ~PrivateDataSource() {
        if (old_)
            ::setenv("ODBCINI", old_->c_str(), 1);
        else
            ::unsetenv("ODBCINI");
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
    std::optional<std::string> old_;
};

} // namespace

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
    const OdbcTarget target = translateConnectionString(connectionString_, installedDrivers(*env));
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
    {
        const PrivateDataSource source(target);
        check(SQLConnectW(dbc->get(), wide(source.name()), SQL_NTS, wide(target.user), SQL_NTS,
                          wide(target.password), SQL_NTS),
              *dbc, "The connection could not be opened");
    }
    env_ = std::move(env);
    dbc_ = std::move(dbc);
    if (afterConnect_)
        afterConnect_();
}

void Connection::close() {
    if (!dbc_)
        return;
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

} // namespace kuz
