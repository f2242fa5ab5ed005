#pragma once

// Bare ODBC calls for tests that check what reaches the client without the program's data
// layer in between.
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace kuz::test {

struct OdbcFailure : std::runtime_error {
    OdbcFailure(const std::string& message, std::string state, long native)
        : std::runtime_error(message), sqlState(std::move(state)), nativeError(native) {}
    std::string sqlState;
    long nativeError;
};

inline OdbcFailure diagnose(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[2048] = {};
    SQLSMALLINT length = 0;
    std::string message;
    std::string firstState;
    long firstNative = 0;
    for (SQLSMALLINT i = 1;
         SQLGetDiagRecA(type, handle, i, state, &native, text, sizeof text, &length) == SQL_SUCCESS;
         ++i) {
        if (firstState.empty() || firstState == "01000") {
            firstState = reinterpret_cast<char*>(state);
            firstNative = native;
        }
        message += std::string(reinterpret_cast<char*>(text)) + "\n";
    }
    return OdbcFailure(message, firstState, firstNative);
}

// Throws the diagnostic records of the handle when an ODBC call failed, after the call's name
// and return code, so that a broken set-up fails where it breaks.
inline void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* call) {
    if (SQL_SUCCEEDED(rc))
        return;
    OdbcFailure records = handle ? diagnose(type, handle) : OdbcFailure("", "", 0);
    const std::string text = records.what();
    throw OdbcFailure(std::string(call) + " failed (return code " + std::to_string(rc) +
                          "): " + (text.empty() ? "no diagnostic record" : text),
                      records.sqlState, records.nativeError);
}

// An ODBC handle, freed when it goes. A handle that cannot be made is explained by its parent's
// diagnostic records (an environment handle has no parent: only its return code tells).
class OdbcHandle {
public:
    OdbcHandle(SQLSMALLINT type, SQLHANDLE parent, SQLSMALLINT parentType) : type_(type) {
        const SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
        if (!SQL_SUCCEEDED(rc)) {
            handle_ = nullptr;
            check(rc, parentType, parent, "SQLAllocHandle");
        }
    }
    ~OdbcHandle() { SQLFreeHandle(type_, handle_); } // an error here has nobody to go to
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    SQLHANDLE get() const { return handle_; }

private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = nullptr;
};

// An environment handle of ODBC 3.
struct OdbcEnvironment {
    OdbcEnvironment() {
        check(SQLSetEnvAttr(handle.get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, handle.get(), "SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION)");
    }
    OdbcHandle handle{SQL_HANDLE_ENV, SQL_NULL_HANDLE, SQL_HANDLE_ENV};
};

class RawConnection {
public:
    explicit RawConnection(const std::string& connectionString, long loginTimeout = 5) {
        check(SQLSetConnectAttr(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                                reinterpret_cast<SQLPOINTER>(loginTimeout), 0),
              SQL_HANDLE_DBC, dbc_.get(), "SQLSetConnectAttr(SQL_ATTR_LOGIN_TIMEOUT)");
        SQLRETURN rc = SQLDriverConnectA(
            dbc_.get(), nullptr,
            reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())), SQL_NTS,
            nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc))
            throw diagnose(SQL_HANDLE_DBC, dbc_.get());
    }
    // Runs only for a connection that was made; an error here has nobody to go to.
    ~RawConnection() { SQLDisconnect(dbc_.get()); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    SQLHDBC handle() const { return dbc_.get(); }

    std::string currentCatalog() const {
        SQLCHAR name[256] = {};
        SQLINTEGER length = 0;
        check(SQLGetConnectAttrA(dbc_.get(), SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length),
              SQL_HANDLE_DBC, dbc_.get(), "SQLGetConnectAttr(SQL_ATTR_CURRENT_CATALOG)");
        return reinterpret_cast<char*>(name);
    }

private:
    OdbcEnvironment env_;
    OdbcHandle dbc_{SQL_HANDLE_DBC, env_.handle.get(), SQL_HANDLE_ENV};
};

// One result of a batch: its columns (with their ODBC types) and rows as text (NULL as "<null>").
struct RawResult {
    std::vector<std::string> names;
    std::vector<SQLSMALLINT> types;
    std::vector<SQLULEN> sizes;
    std::vector<SQLSMALLINT> scales;
    std::vector<std::vector<std::string>> rows;
    SQLLEN rowCount = -1;
};

class RawStatement {
public:
    explicit RawStatement(RawConnection& c) : stmt_(SQL_HANDLE_STMT, c.handle(), SQL_HANDLE_DBC) {}

    SQLHSTMT handle() const { return stmt_.get(); }

    // Runs a batch and reads every result, throwing the first error met.
    std::vector<RawResult> run(const std::string& sql) {
        std::u16string wide;
        for (size_t i = 0; i < sql.size();) {
            unsigned char c = static_cast<unsigned char>(sql[i]);
            char32_t cp = c;
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            if (extra)
                cp = c & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k)
                cp = (cp << 6) |
                     (static_cast<unsigned char>(sql[i + static_cast<size_t>(k)]) & 0x3F);
            i += static_cast<size_t>(extra) + 1;
            wide += static_cast<char16_t>(cp);
        }
        SQLRETURN rc = SQLExecDirectW(handle(), reinterpret_cast<SQLWCHAR*>(wide.data()),
                                      static_cast<SQLINTEGER>(wide.size()));
        std::vector<RawResult> results;
        while (rc != SQL_NO_DATA) {
            if (!SQL_SUCCEEDED(rc))
                throw diagnose(SQL_HANDLE_STMT, handle());
            results.push_back(read());
            rc = SQLMoreResults(handle());
        }
        checked(SQLFreeStmt(handle(), SQL_CLOSE), "SQLFreeStmt(SQL_CLOSE)");
        return results;
    }

private:
    RawResult read() {
        RawResult r;
        SQLSMALLINT count = 0;
        checked(SQLNumResultCols(handle(), &count), "SQLNumResultCols");
        checked(SQLRowCount(handle(), &r.rowCount), "SQLRowCount");
        for (SQLSMALLINT i = 1; i <= count; ++i) {
            SQLCHAR name[256] = {};
            SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
            SQLULEN size = 0;
            checked(SQLDescribeColA(handle(), static_cast<SQLUSMALLINT>(i), name, sizeof name,
                                    &nameLength, &type, &size, &scale, &nullable),
                    "SQLDescribeCol");
            r.names.push_back(reinterpret_cast<char*>(name));
            r.types.push_back(type);
            r.sizes.push_back(size);
            r.scales.push_back(scale);
        }
        if (count == 0)
            return r;
        SQLRETURN rc;
        while ((rc = SQLFetch(handle())) != SQL_NO_DATA) {
            if (!SQL_SUCCEEDED(rc))
                throw diagnose(SQL_HANDLE_STMT, handle());
            std::vector<std::string> row;
            for (SQLSMALLINT i = 1; i <= count; ++i) {
                char buffer[8192];
                SQLLEN length = 0;
                checked(SQLGetData(handle(), static_cast<SQLUSMALLINT>(i), SQL_C_CHAR, buffer,
                                   sizeof buffer, &length),
                        "SQLGetData");
                row.push_back(length == SQL_NULL_DATA ? "<null>" : std::string(buffer));
            }
            r.rows.push_back(std::move(row));
        }
        return r;
    }

    void checked(SQLRETURN rc, const char* call) const {
        check(rc, SQL_HANDLE_STMT, handle(), call);
    }

    OdbcHandle stmt_;
};

} // namespace kuz::test
