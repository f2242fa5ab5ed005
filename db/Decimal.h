#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace kuz {

__extension__ using Int128 = __int128;

// An exact decimal: its digits as a scaled integer, as the server sent them.
struct Decimal {
    Int128 scaled = 0;
    int scale = 0;

    QString toString() const;
    double toDouble() const;
    // The same value at another number of decimal places, rounded half away from zero.
    Decimal rescaled(int newScale) const;
    // A number as a user types it ("-12.50"), kept to the scale; nothing for any other text.
    static std::optional<Decimal> parse(QStringView text, int scale);
    // The whole part, cut toward zero, without going through a double.
    std::int64_t truncated() const;
};

// The digits of a decimal text ("-12.50", blanks before it allowed) as an integer scaled to
// the given places, rounded half away from zero past them. False when the text is not a number.
bool parseScaled(const char* text, int scale, Int128& out);

} // namespace kuz
