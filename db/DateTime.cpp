/*
 * Keeps server date-times as a count of 100 ns ticks since 1970-01-01 and converts them to and
 * from dates, QDateTime and text. fromParts builds the count. date and ticksOfDay split it back
 * with floor division, so a time before the epoch still lands on the right day with a non-negative
 * time of day; rounding and every text form start from that split. parseDateTime reads the
 * accepted wall-clock formats, taking the fraction apart so that all seven digits survive.
 */
#include "DateTime.h"

#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <optional>

namespace kuz {
namespace {

const QDate epoch(1970, 1, 1);

// Floor division, for the days before the epoch.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Truncating division, lowered by one when there is a remainder and the signs differ:
    // floorDiv(-1, 10) is -1, not 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

} // namespace

DateTime DateTime::fromParts(QDate date, int hour, int minute, int second, std::int64_t tick) {
    // The hour is widened first, so the seconds-of-day times ticksPerSecond is computed in 64
    // bits.
    return {epoch.daysTo(date) * ticksPerDay +
            (std::int64_t{hour} * 3600 + minute * 60 + second) * ticksPerSecond + tick};
}

DateTime DateTime::fromQDateTime(const QDateTime& when) {
    const QTime t = when.time();
    // Milliseconds times 10,000 gives ticks.
    return fromParts(when.date(), t.hour(), t.minute(), t.second(),
                     std::int64_t{t.msec()} * 10'000);
}

QDate DateTime::date() const {
    return epoch.addDays(floorDiv(ticks, ticksPerDay));
}

std::int64_t DateTime::ticksOfDay() const {
    // Always from 0 to ticksPerDay - 1: ticks = -1 gives day -1 and ticksPerDay - 1, that is
    // 1969-12-31 23:59:59.9999999.
    return ticks - floorDiv(ticks, ticksPerDay) * ticksPerDay;
}

QDateTime DateTime::toQDateTime() const {
    const std::int64_t ofDay = ticksOfDay();
    // Integer division by 10,000 drops every tick below the millisecond.
    return utcDateTime(date(), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ofDay / 10'000)));
}

DateTime DateTime::rounded(int digits) const {
    // unit is 10^(7 - digits) ticks; adding half a unit and then flooring rounds halves up. With
    // digits 3, unit is 10,000, so 15,000 ticks become 20,000; digits of 7 or more give unit 1.
    std::int64_t unit = 1;
    for (int d = digits; d < 7; ++d)
        unit *= 10;
    return {floorDiv(ticks + unit / 2, unit) * unit};
}

QString DateTime::toDisplayText() const {
    const std::int64_t ofDay = ticksOfDay();
    const std::int64_t seconds = ofDay / ticksPerSecond;
    QString text = date().toString(QStringLiteral("dd.MM.yyyy")) +
                   QStringLiteral(" %1:%2:%3")
                       .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // Example: fraction 1,500,000 pads to 1500000 and loses its trailing zeros, giving ".15".
    if (const std::int64_t fraction = ofDay % ticksPerSecond; fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 7, 10, QLatin1Char('0'));
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.' + digits;
    }
    return text;
}

QString DateTime::toIsoText() const {
    const std::int64_t fraction = ticksOfDay() % ticksPerSecond;
    QString text = toQDateTime().toString(Qt::ISODateWithMs).chopped(1); // no "Z"
    // Ticks below the millisecond replace the three millisecond digits with all seven: .123 with
    // 4567 more ticks becomes .1234567.
    if (fraction % 10'000 != 0)
        text = text.chopped(3) + QStringLiteral("%1").arg(fraction, 7, 10, QLatin1Char('0'));
    return text;
}

QString DateTime::timeOfDayText(int digits) const {
    const std::int64_t ofDay = ticksOfDay();
    const std::int64_t seconds = ofDay / ticksPerSecond;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // The seven-digit fraction is cut from the left, not rounded; a digits value above 7 still
    // gives seven.
    if (digits > 0)
        text += u'.' + QStringLiteral("%1")
                           .arg(ofDay % ticksPerSecond, 7, 10, QLatin1Char('0'))
                           .left(std::min(digits, 7));
    return text;
}

std::optional<DateTime> parseDateTime(const QString& text) {
    const QString t = text.trimmed();
    // The split is at the first blank, or failing that at the first "T".
    qsizetype split = t.indexOf(u' ');
    if (split < 0)
        split = t.indexOf(u'T');
    const QString datePart = split < 0 ? t : t.left(split);
    QString timePart = split < 0 ? QString() : t.mid(split + 1).trimmed();
    QDate date;
    for (const char* format : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd"})
        if (!date.isValid())
            date = QDate::fromString(datePart, QLatin1String(format));
    if (!date.isValid())
        return std::nullopt;
    // The fraction of a second apart: QTime reads no more than milliseconds.
    std::int64_t tick = 0;
    if (const qsizetype point = timePart.indexOf(u'.'); point >= 0) {
        const QString digits = timePart.mid(point + 1);
        // Only 1 to 7 ASCII digits pass; the check against '9' refuses other Unicode digits that
        // isDigit accepts. Padding on the right gives the ticks: .5 becomes 5,000,000.
        if (digits.isEmpty() || digits.size() > 7)
            return std::nullopt;
        for (const QChar c : digits)
            if (!c.isDigit() || c.unicode() > u'9')
                return std::nullopt;
        tick = digits.leftJustified(7, u'0').toLongLong();
        timePart.truncate(point);
    }
    QTime time(0, 0);
    if (!timePart.isEmpty()) {
        time = QTime();
        for (const char* format : {"HH:mm:ss", "HH:mm", "H:mm:ss", "H:mm"})
            if (!time.isValid())
                time = QTime::fromString(timePart, QLatin1String(format));
    } else if (tick != 0) {
        // A fraction with no time before it, as in "01.02.2024 .5", is refused.
        return std::nullopt;
    }
    if (!time.isValid())
        return std::nullopt;
    return DateTime::fromParts(date, time.hour(), time.minute(), time.second(), tick);
}

QDateTime utcDateTime(QDate date, QTime time) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime(date, time, QTimeZone(QTimeZone::UTC));
#else
    return QDateTime(date, time, Qt::UTC);
#endif
}

} // namespace kuz
