#pragma once

#include <stdexcept>
#include <string>

namespace kuz {

// A failure of the database layer: the message is what the user reads (the server's own text,
// without the driver's "[vendor][driver]" prefixes, or the data layer's own message).
struct DbError : std::runtime_error {
    explicit DbError(const std::string& message, std::string sqlState = {}, long nativeError = 0,
                     int line = 0)
        : std::runtime_error(message), sqlState(std::move(sqlState)), nativeError(nativeError),
          line(line) {}

    std::string sqlState;
    long nativeError;
    int line; // the line of the batch the server names for its first error; 0 when none
    // The message already says where the failure happened (the database, the batch, the
    // line): a layer above passes it on as it is instead of placing it again.
    bool placed = false;

    // The same failure told in the words of a layer above, which add where it happened.
    DbError placedAs(const std::string& message) const {
        DbError e(message, sqlState, nativeError, line);
        e.placed = true;
        return e;
    }

    // The connection broke: SQLSTATE 08S01 "communication link failure" (08S02, 08003), or
    // FreeTDS's own numbers for a failed read (20004), a failed write (20006) and an
    // unexpected end of the stream (20017).
    bool connectionLost() const {
        return sqlState == "08S01" || sqlState == "08S02" || sqlState == "08003" ||
               nativeError == 20004 || nativeError == 20006 || nativeError == 20017;
    }

    // The statement's time-out ran out (SQLSTATE HYT00): the server may have done some or all
    // of the batch before the driver gave up waiting for its answer.
    bool timedOut() const { return sqlState == "HYT00"; }
};

// Throws a failure again with a message that adds to it: a DbError keeps its SQLSTATE, native
// number and line, anything else becomes a std::runtime_error.
[[noreturn]] inline void rethrowWithMessage(const std::exception& failure,
                                            const std::string& message) {
    if (const auto* db = dynamic_cast<const DbError*>(&failure))
        throw db->placedAs(message);
    throw std::runtime_error(message);
}

} // namespace kuz
