#include "Decimal.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>

namespace kuz {

bool parseScaled(const char* text, int scale, Int128& out) {
    bool negative = false;
    const char* p = text;
    while (*p == ' ')
        ++p;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    Int128 value = 0;
    int fraction = -1;
    bool any = false;
    bool roundUp = false;
    for (; *p; ++p) {
        if (*p == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (*p < '0' || *p > '9')
            return false;
        any = true;
        if (fraction >= scale) {
            // A digit past the kept places rounds the last kept one, half away from zero.
            if (fraction == scale && *p >= '5')
                roundUp = true;
            if (fraction == scale)
                ++fraction;
            continue;
        }
        value = value * 10 + (*p - '0');
        if (fraction >= 0)
            ++fraction;
    }
    for (int k = std::max(fraction, 0); k < scale; ++k)
        value *= 10;
    if (roundUp)
        ++value;
    out = negative ? -value : value;
    return any;
}

namespace {

// The decimal's digits with its point, into the end of a buffer; returns where they begin.
char* writeDigits(const Decimal& d, char* end) {
    char* p = end;
    Int128 v = d.scaled < 0 ? -d.scaled : d.scaled;
    int digits = 0;
    do {
        if (digits == d.scale && d.scale > 0)
            *--p = '.';
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
        ++digits;
    } while (v != 0 || digits <= d.scale);
    if (d.scaled < 0)
        *--p = '-';
    return p;
}

} // namespace

QString Decimal::toString() const {
    char text[64];
    const char* begin = writeDigits(*this, text + sizeof text);
    return QString::fromLatin1(begin, text + sizeof text - begin);
}

Decimal Decimal::rescaled(int newScale) const {
    Decimal d = *this;
    for (; d.scale < newScale; ++d.scale)
        d.scaled *= 10;
    for (; d.scale > newScale; --d.scale) {
        // Half away from zero, as the server rounds.
        const Int128 rest = d.scaled % 10;
        d.scaled /= 10;
        if (rest >= 5)
            ++d.scaled;
        else if (rest <= -5)
            --d.scaled;
    }
    return d;
}

std::int64_t Decimal::truncated() const {
    Int128 v = scaled;
    for (int k = 0; k < scale; ++k)
        v /= 10;
    return static_cast<std::int64_t>(v);
}

std::optional<Decimal> Decimal::parse(QStringView text, int scale) {
    const QByteArray latin = text.trimmed().toLatin1();
    Decimal d{0, scale};
    if (latin.size() > 60 || !parseScaled(latin.constData(), scale, d.scaled))
        return std::nullopt;
    return d;
}

double Decimal::toDouble() const {
    // When the digits and the power of ten are both exact doubles (below 2^53, and 10^22 at
    // most), one division gives the double nearest to the exact value, as IEEE division is
    // correctly rounded. Otherwise through the digits, which from_chars rounds just as well.
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr Int128 exactLimit = Int128{1} << 53;
    if (scale >= 0 && scale <= 22 && scaled < exactLimit && scaled > -exactLimit)
        return static_cast<double>(static_cast<std::int64_t>(scaled)) / powers[scale];
    char text[64];
    double out = 0;
    std::from_chars(writeDigits(*this, text + sizeof text), text + sizeof text, out);
    return out;
}

} // namespace kuz
