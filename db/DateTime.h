#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <compare>
#include <cstdint>
#include <optional>

namespace kuz {

// A date and time as the server holds it, without time zone, to 100 ns: the precision of
// datetime2(7), the finest of SQL Server's date-time types. QDateTime stops at milliseconds,
// so a datetime2 value kept in one could no longer be found again by its own value.
struct DateTime {
    static constexpr std::int64_t ticksPerSecond = 10'000'000;
    static constexpr std::int64_t ticksPerDay = ticksPerSecond * 86'400;

    std::int64_t ticks = 0; // 100 ns since 1970-01-01 00:00

    static DateTime fromParts(QDate date, int hour, int minute, int second, std::int64_t tick);
    // The date and time a QDateTime shows (its time zone is not applied).
    static DateTime fromQDateTime(const QDateTime& when);

    QDate date() const;
    // 100 ns since midnight.
    std::int64_t ticksOfDay() const;
    // Cut to the millisecond, in UTC so that date() and time() give it back unchanged.
    QDateTime toQDateTime() const;
    // The same time rounded to the given digits of a second (0 to 7).
    DateTime rounded(int digits) const;
    // "dd.MM.yyyy HH:mm:ss" followed by the fraction of a second without its trailing zeros.
    QString toDisplayText() const;
    // "yyyy-MM-ddTHH:mm:ss.zzz", with all seven digits of the second where it has more.
    QString toIsoText() const;
    // The time of day, "HH:mm:ss", with the given digits of the second after a point (none
    // for 0, up to 7), zeros included: how SQL Server writes a time of its type's scale.
    QString timeOfDayText(int digits) const;

    auto operator<=>(const DateTime&) const = default;
};

// A date, and a time if one follows it ("31.03.2024 02:30", "2024-01-05T10:00:00.1234567"),
// read as a wall-clock value; nothing for any other text. Up to seven digits of a second.
std::optional<DateTime> parseDateTime(const QString& text);

// A date and time of day in UTC whose timeSpec() is Qt::UTC on every Qt 6: Qt 6.8 deprecates
// the constructor that takes a Qt::TimeSpec, and before Qt 6.5 a QTimeZone for UTC makes a
// date-time tied to a time zone instead (its ISO text then carries an offset).
QDateTime utcDateTime(QDate date, QTime time);

} // namespace kuz
