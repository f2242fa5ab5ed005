#include "LoginName.h"

#include <mutex>
#include <sqlite3.h>

namespace standin {
namespace {

thread_local std::string sessionLogin;

void loginNameFunction(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_text(context, sessionLogin.c_str(), static_cast<int>(sessionLogin.size()),
                        SQLITE_TRANSIENT);
}

int addLoginFunctions(sqlite3* db, const char**, const sqlite3_api_routines*) {
    for (const char* name : {"SUSER_SNAME", "SUSER_NAME"})
        sqlite3_create_function(db, name, 0, SQLITE_UTF8, nullptr, loginNameFunction, nullptr,
                                nullptr);
    return SQLITE_OK;
}

} // namespace

void setSessionLogin(const std::string& name) {
    // Every database connection opened after this, by any session, gets the functions: the
    // sessions open theirs in the engine, which need not know of logins.
    static std::once_flag registered;
    std::call_once(registered,
                   [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(addLoginFunctions)); });
    sessionLogin = name;
}

} // namespace standin
