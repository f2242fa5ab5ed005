#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kuz {

enum class PiecesEnd { Value, Null, Stalled };

// Reads one text value of the current row into `out`, in as many pieces as it takes:
// get(buffer, bytes, &indicator) is one SQLGetData call (throwing on a failure) and returns its
// code. A piece whose length fits the buffer is the last, whatever the code says, and a call
// that leaves as much to read as the one before it made no progress: the read stops with
// Stalled instead of asking again. FreeTDS answers a sql_variant with "01004 String data, right
// truncated" and the same piece on every call, so a loop that trusts the code alone never ends.
// With hexDigits (a binary value, which the driver writes as two digits a byte), a full piece
// ends at its terminating zero: only whole bytes go in, so it may be a digit short of full.
template <typename GetData>
PiecesEnd readTextPieces(std::u16string& out, char16_t* buffer, std::size_t capacity, GetData get,
                         bool hexDigits = false) {
    const auto bytes = static_cast<SQLLEN>(capacity * sizeof(char16_t));
    SQLLEN left = SQL_NO_TOTAL;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = get(buffer, bytes, &indicator);
        if (rc == SQL_NO_DATA)
            return PiecesEnd::Value;
        if (indicator == SQL_NULL_DATA)
            return PiecesEnd::Null;
        if (indicator != SQL_NO_TOTAL && indicator < bytes) {
            out.append(buffer, static_cast<std::size_t>(indicator) / sizeof(char16_t));
            return PiecesEnd::Value;
        }
        if (rc == SQL_SUCCESS) {
            // The last piece of unknown length ends at its terminating zero.
            const std::u16string_view piece(buffer, capacity - 1);
            out.append(piece.substr(0, piece.find(u'\0')));
            return PiecesEnd::Value;
        }
        if (indicator != SQL_NO_TOTAL && left != SQL_NO_TOTAL && indicator >= left)
            return PiecesEnd::Stalled;
        left = indicator;
        const std::u16string_view piece(buffer, capacity - 1); // less its terminating zero
        out.append(hexDigits ? piece.substr(0, piece.find(u'\0')) : piece);
    }
}

} // namespace kuz
