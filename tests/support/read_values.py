#!/usr/bin/python3
"""Reads a query's rows with pytds, a client the project did not write, and prints them as JSON:
{"columns": [names], "rows": [[value, ...], ...]}, each value as SQL Server writes it in text
(null for NULL): integers and decimals with every digit (a decimal to its scale, money to four
places), a bit as 1 or 0, a float as the shortest text that reads back as it, bytes as 0x and
upper-case hexadecimal digits, a uniqueidentifier in upper case, dates and times as CONVERT
style 121 gives them, the second with as many digits as the type holds.

Usage: read_values.py PORT DATABASE USER PASSWORD QUERY

pytds turns the newer date and time types into Python values that stop at the microsecond; their
readers are wrapped here so that the seventh digit of a datetime2(7) is read from the wire too."""
import datetime
import decimal
import json
import sys
import uuid

import pytds
from pytds import tds_base, tds_types


class ServerText(str):
    """A value already in SQL Server's text, as read from the wire."""


def date_time_text(value):
    """yyyy-mm-dd hh:mm:ss of a Python date and time (strftime does not pad a year below 1000)."""
    return "%04d-%02d-%02d %02d:%02d:%02d" % (value.year, value.month, value.day, value.hour,
                                              value.minute, value.second)


def time_text(time, digits):
    """hh:mm:ss and the given digits of the second, from pytds's nanoseconds since midnight."""
    ticks = time.nsec // 100
    seconds, fraction = divmod(ticks, 10 ** 7)
    text = "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)
    return text + ("." + ("%07d" % fraction)[:digits] if digits else "")


def read_time(self, r, size):
    return ServerText(time_text(self._read_time(r, size, self._typ.precision), self._typ.precision))


def read_datetime2(self, r, size):
    time = self._read_time(r, size - 3, self._typ.precision)
    date = self._read_date(r).to_pydate()
    return ServerText(date.isoformat() + " " + time_text(time, self._typ.precision))


def read_datetimeoffset(self, r, size):
    # The wire holds the time in UTC and the offset in minutes: the local time is the UTC one
    # moved by whole minutes, so the fraction of the second stays as it came.
    time = self._read_time(r, size - 5, self._typ.precision)
    date = self._read_date(r)
    offset = r.get_smallint()
    local = tds_types.DateTime2(date=date, time=time).to_pydatetime()
    local += datetime.timedelta(minutes=offset)
    fraction = time_text(time, self._typ.precision)[8:]
    sign = "-" if offset < 0 else "+"
    return ServerText("%s%s %s%02d:%02d" % (date_time_text(local), fraction, sign,
                                            abs(offset) // 60, abs(offset) % 60))


tds_types.MsTimeSerializer.read_fixed = read_time
tds_types.DateTime2Serializer.read_fixed = read_datetime2
tds_types.DateTimeOffsetSerializer.read_fixed = read_datetimeoffset

MONEY_TYPES = {tds_base.SYBMONEY, tds_base.SYBMONEY4, tds_base.SYBMONEYN}


def text(value, column):
    """The value of a column (a pytds description row) as SQL Server writes it."""
    _, type_id, _, size, _, scale, _ = column
    if value is None or isinstance(value, ServerText):
        return value
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, decimal.Decimal):
        places = 4 if type_id in MONEY_TYPES else scale or 0
        with decimal.localcontext() as context:
            context.prec = 60
            return format(value.quantize(decimal.Decimal(1).scaleb(-places)), "f")
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, (bytes, bytearray)):
        return "0x" + value.hex().upper()
    if isinstance(value, str):
        return value
    if isinstance(value, uuid.UUID):
        return str(value).upper()
    if isinstance(value, datetime.datetime):
        # datetime to its three digits (pytds has rounded its 1/300 s to them); smalldatetime,
        # four bytes, to the minute.
        if size == 4:
            return date_time_text(value)
        return date_time_text(value) + ".%03d" % (value.microsecond // 1000)
    if isinstance(value, datetime.date):
        return value.isoformat()
    raise ValueError("no text for %r" % (value,))


def main():
    port, database, user, password, query = sys.argv[1:6]
    with pytds.connect(server="127.0.0.1", port=int(port), database=database, user=user,
                       password=password, autocommit=True) as connection:
        with connection.cursor() as cursor:
            cursor.execute(query)
            columns = cursor.description
            rows = [[text(v, c) for v, c in zip(row, columns)] for row in cursor.fetchall()]
    json.dump({"columns": [c[0] for c in columns], "rows": rows}, sys.stdout, ensure_ascii=False)


main()
