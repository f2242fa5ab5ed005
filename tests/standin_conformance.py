#!/usr/bin/python3
"""The stand-in server against SQL Server's documented answers, through two clients the project
did not write: FreeTDS's tsql and pytds (Debian's python3-tds).

Usage: standin_conformance.py KUZSTANDIN

Starts the stand-in on a free loopback port over a fresh sample data folder, runs every case of
the tables below through both clients, and exits with 1 when any answer differs. Each case runs
on one connection in a database of its own holding an empty table T (A int PRIMARY KEY); its
steps are batches sent one after the other, and each step lists what the batch answers, in
order: the result sets (columns with their SQL Server types, then rows) and the error that ends
it. The expected answers come from SQL Server's documentation, never from the stand-in.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile

import pytds
from decimal import Decimal

import standin_process

PASSWORD = "Conf.2026!"

# SQL Server's type numbers (sys.types.system_type_id), as pytds reports them.
INT, BIGINT, BIT, FLOAT, REAL, DECIMAL, NUMERIC, MONEY, NVARCHAR, VARCHAR, DATETIME, VARBINARY = (
    "int", "bigint", "bit", "float", "real", "decimal", "numeric", "money", "nvarchar",
    "varchar", "datetime", "varbinary")
TYPE_IDS = {INT: 56, BIGINT: 127, BIT: 104, FLOAT: 62, REAL: 59, DECIMAL: 106, NUMERIC: 108,
            MONEY: 60, NVARCHAR: 231, VARCHAR: 167, DATETIME: 61, VARBINARY: 165}


class Result:
    """A result set: its columns as (name, type) pairs, or (name, type, precision, scale) where
    those matter, then its rows as tuples."""

    def __init__(self, columns, *rows):
        self.columns = columns
        self.rows = [tuple(r) for r in rows]

    def __repr__(self):
        return f"Result({self.columns}, rows={self.rows})"


class Error:
    """The error, by SQL Server's number, that a batch answers with; and its text, where the
    case gives it (only pytds reads it)."""

    def __init__(self, number, message=None):
        self.number = number
        self.message = message

    def __repr__(self):
        return f"Error({self.number}, {self.message!r})" if self.message else f"Error({self.number})"


class Case:
    """name: the case; source: the documentation page that gives the answer; steps: pairs of
    (batch, [Result | Error, ...]); tsql=False for a batch tsql cannot send as it is (a line
    holding only GO is tsql's own batch separator)."""

    def __init__(self, name, source, steps, tsql=True):
        self.name, self.source, self.steps, self.tsql = name, source, steps, tsql


def n(value):
    """One INT column named n."""
    return Result([("n", INT)], (value,))


# ------------------------------------------------------------------ statements and transactions

STATEMENT_CASES = [
    Case("TrancountCountsNestedBegins", "@@TRANCOUNT; BEGIN TRANSACTION; COMMIT TRANSACTION", [
        ("SELECT @@TRANCOUNT AS n", [n(0)]),
        ("BEGIN TRAN\nBEGIN TRANSACTION\nSELECT @@TRANCOUNT AS n", [n(2)]),
        ("COMMIT TRAN\nSELECT @@TRANCOUNT AS n", [n(1)]),
        ("COMMIT\nSELECT @@TRANCOUNT AS n", [n(0)]),
    ]),
    Case("RollbackUndoesEveryLevel", "ROLLBACK TRANSACTION", [
        ("BEGIN TRAN\nINSERT INTO T VALUES (1)\nBEGIN TRAN\nINSERT INTO T VALUES (2)\nCOMMIT\n"
         "SELECT @@TRANCOUNT AS n", [n(1)]),
        ("ROLLBACK\nSELECT @@TRANCOUNT AS n, COUNT(*) AS c FROM T",
         [Result([("n", INT), ("c", INT)], (0, 0))]),
    ]),
    Case("CommitOrRollbackWithoutATransaction", "COMMIT TRANSACTION; ROLLBACK TRANSACTION", [
        ("COMMIT", [Error(3902)]),
        ("ROLLBACK TRANSACTION", [Error(3903)]),
    ]),
    Case("XactAbortRollsBackAtAnError", "SET XACT_ABORT", [
        ("SET XACT_ABORT ON\nBEGIN TRAN\nINSERT INTO T VALUES (1)\nINSERT INTO T VALUES (1)\n"
         "INSERT INTO T VALUES (2)", [Error(2627)]),
        ("SELECT @@TRANCOUNT AS n, COUNT(*) AS c FROM T",
         [Result([("n", INT), ("c", INT)], (0, 0))]),
    ]),
    Case("WithoutXactAbortOnlyTheStatementFails", "SET XACT_ABORT", [
        ("BEGIN TRAN\nINSERT INTO T VALUES (1)\nINSERT INTO T VALUES (1)\nINSERT INTO T VALUES (2)",
         [Error(2627)]),
        ("SELECT @@TRANCOUNT AS n, COUNT(*) AS c FROM T",
         [Result([("n", INT), ("c", INT)], (1, 2))]),
        ("ROLLBACK", []),
    ]),
    Case("CheckConstraintConflict", "Database engine errors: 547; CHECK constraints", [
        ("CREATE TABLE C (A int CONSTRAINT CK_C_A CHECK (A > 0))\nINSERT INTO C VALUES (0)",
         [Error(547)]),
        ("SELECT COUNT(*) AS n FROM C", [n(0)]),
    ]),
    # A text of money converts to money implicitly; one that is no money fails with 235.
    Case("TextThatDoesNotConvertIsRefusedWhenStored",
         "Database engine errors: 235, 245, 8114; CAST and CONVERT: implicit conversions", [
             ("INSERT INTO T VALUES ('notint')", [Error(245)]),
             ("INSERT INTO T VALUES (' 12 ')\nUPDATE T SET A = 'x'", [Error(245)]),
             ("CREATE TABLE N (D decimal(10,2), F float, M money, B bit, S smallint)\n"
              "INSERT INTO N (D) VALUES ('1,5')", [Error(8114)]),
             ("INSERT INTO N (F) VALUES ('x')", [Error(8114)]),
             ("INSERT INTO N (M) VALUES ('x')", [Error(235)]),
             ("INSERT INTO N (B) VALUES ('yes')", [Error(245)]),
             ("INSERT INTO N (S) SELECT 'abc'", [Error(245)]),
             ("INSERT INTO N (D, F, B, S) VALUES ('1.25', '', 'TRUE', '')\n"
              "SELECT A FROM T\nSELECT COUNT(*) AS n FROM N",
              [Result([("A", INT)], (12,)), n(1)]),
         ]),
    Case("NumericTextIntoAnIntIsConvertedOrRefused",
         "Database engine errors: 244, 245, 248; char and varchar: converting character data", [
             ("INSERT INTO T VALUES ('1.5')", [Error(
                 245, "Conversion failed when converting the varchar value '1.5' to data type "
                      "int.")]),
             ("INSERT INTO T VALUES ('1e3')", [Error(245)]),
             ("INSERT INTO T VALUES (N'1.5')", [Error(
                 245, "Conversion failed when converting the nvarchar value '1.5' to data type "
                      "int.")]),
             ("INSERT INTO T VALUES ('99999999999')", [Error(
                 248, "The conversion of the varchar value '99999999999' overflowed an int "
                      "column.")]),
             ("CREATE TABLE Y (B tinyint)\nINSERT INTO Y VALUES ('300')", [Error(244)]),
             ("INSERT INTO T VALUES ('12')\nUPDATE T SET A = '2.5'", [Error(245)]),
             ("INSERT INTO T SELECT '1.5'", [Error(245)]),
             ("CREATE TABLE S (V nvarchar(10))\nINSERT INTO S VALUES (N'7.5')\n"
              "INSERT INTO T (A) SELECT V FROM S", [Error(
                  245, "Conversion failed when converting the nvarchar value '7.5' to data "
                       "type int.")]),
             ("SELECT A FROM T", [Result([("A", INT)], (12,))]),
         ]),
    # tsql prints money in a form of its own, so only pytds reads the values.
    Case("TextIntoDecimalMoneyAndFloat",
         "char and varchar: converting character data; Database engine errors: 235, 8114", [
             ("CREATE TABLE N (D decimal(10,2), M money, F float)\n"
              "INSERT INTO N (D) VALUES ('1e3')", [Error(8114)]),
             ("INSERT INTO N (M) VALUES ('1e3')", [Error(235)]),
             ("INSERT INTO N VALUES ('1.255', '$1,234.5', '1e3')\nSELECT D, M, F FROM N",
              [Result([("D", DECIMAL), ("M", MONEY), ("F", FLOAT)],
                      (Decimal("1.26"), Decimal("1234.5"), 1000.0))]),
         ], tsql=False),
    # tsql prints a real in a form of its own, so only pytds reads its value.
    Case("RealIsASinglePrecisionFloat", "float and real; SUM", [
        ("CREATE TABLE R (V real, W float(24), F float(53))\n"
         "INSERT INTO R VALUES (0.1, 0.1, 0.1)\n"
         "SELECT V, W, F, CAST(0.1 AS real) AS c FROM R",
         [Result([("V", REAL), ("W", REAL), ("F", FLOAT), ("c", REAL)],
                 (0.10000000149011612, 0.10000000149011612, 0.1, 0.10000000149011612))]),
        ("SELECT SUM(V) AS s FROM R", [Result([("s", FLOAT)], (0.10000000149011612,))]),
    ], tsql=False),
    # A numeric constant meets the real by data type precedence: converted to real, it equals
    # the stored value; a float does not, for the real is widened to float.
    Case("ARealComparesAsTheValueItHolds", "Data type precedence; float and real", [
        ("CREATE TABLE R (V real, F float)\nINSERT INTO R VALUES (0.1, 0.1)\n"
         "SELECT COUNT(*) AS n FROM R WHERE V = 0.1", [n(1)]),
        ("SELECT COUNT(*) AS n FROM R WHERE V = 1e-1 OR V = F OR V <> CAST(0.1 AS real)",
         [n(0)]),
        ("SELECT COUNT(*) AS n FROM R WHERE V * 3 = CAST(0.3 AS real) AND V IN (0.1, 0.2)",
         [n(1)]),
    ]),
    Case("UseIsResolvedWhenTheBatchIsCompiled", "USE: executed at compile and execution time", [
        ("INSERT INTO T VALUES (1)\nUSE KUZ_YOK", [Error(911)]),
        ("SELECT COUNT(*) AS n FROM T", [n(0)]),
    ]),
    Case("IfElse", "IF...ELSE", [
        ("IF 1 = 0 SELECT N'a' AS r ELSE SELECT N'b' AS r", [Result([("r", NVARCHAR)], ("b",))]),
        ("IF NULL = NULL SELECT N'a' AS r ELSE SELECT N'b' AS r",
         [Result([("r", NVARCHAR)], ("b",))]),
    ]),
    Case("IfWithABlock", "BEGIN...END; OBJECT_ID", [
        ("IF OBJECT_ID(N'dbo.T') IS NOT NULL\nBEGIN\n  INSERT INTO T VALUES (5)\n"
         "  SELECT A FROM T\nEND\nELSE\n  SELECT 0 AS A", [Result([("A", INT)], (5,))]),
    ]),
    Case("Variables", "DECLARE @local_variable; SET @local_variable; SELECT @local_variable", [
        ("DECLARE @x int = 5\nSET @x = @x * 2\nSELECT @x AS n", [n(10)]),
        ("INSERT INTO T VALUES (1), (2), (3)\nDECLARE @m int\nSELECT @m = A FROM T ORDER BY A\n"
         "SELECT @m AS m, @@ROWCOUNT AS rc", [Result([("m", INT), ("rc", INT)], (3, 3))]),
        ("SELECT @yok", [Error(137)]),
        ("DECLARE @a int\nDECLARE @a int", [Error(134)]),
    ]),
    Case("RowCount", "@@ROWCOUNT", [
        ("INSERT INTO T VALUES (1), (2)\nUPDATE T SET A = A + 10\nSELECT @@ROWCOUNT AS n", [n(2)]),
    ]),
    Case("DatabaseAndObjectNumbers", "DB_ID; OBJECT_ID", [
        ("SELECT DB_ID(N'master') AS m, DB_ID(N'KUZ_YOK') AS y, OBJECT_ID(N'YOK') AS o",
         [Result([("m", INT), ("y", INT), ("o", INT)], (1, None, None))]),
    ]),
    Case("MissingProcedure", "EXECUTE", [
        ("EXEC dbo.YokProsedur 1", [Error(2812)]),
        ("YokProsedur 1", [Error(2812)]),
    ]),
    Case("Raiserror", "RAISERROR", [
        ("RAISERROR(N'Hata %d', 16, 1, 7)", [Error(50000)]),
    ]),
    Case("NestedTooDeeplyIsRefusedAndTheServerGoesOn",
         "Database engine errors: 191 nested too deeply", [
             ("SELECT " + "(" * 10000 + "1" + ")" * 10000, [Error(191)]),
             ("SELECT " + "(SELECT " * 6000 + "1" + ")" * 6000, [Error(191)]),
             ("SELECT " + "- " * 100000 + "1", [Error(191)]),
             ("SELECT 1 AS n WHERE " + "NOT " * 100000 + "1 = 0", [Error(191)]),
             ("SELECT 1 AS n", [n(1)]),
         ]),
    Case("CaseNestsTenLevelsDeep", "CASE (Transact-SQL): remarks; Database engine errors: 125", [
        ("SELECT " + "CASE WHEN 1 = 1 THEN " * 10 + "1" + " END" * 10 + " AS n", [n(1)]),
        ("SELECT " + "CASE WHEN 1 = 1 THEN " * 11 + "1" + " END" * 11 + " AS n",
         [Error(125, "Case expressions may only be nested to level 10.")]),
    ]),
    Case("BlockCommentsNest", "/*...*/ (Comment): nested comments are supported", [
        ("SELECT 1 AS n /* a /* b */ SELECT 2 AS m */", [n(1)]),
        ("/* a /* b */\nSELECT 1 AS n", [Error(113)]),
    ]),
    Case("GotoJumpsForwardAndBack", "GOTO; Database engine errors: 132, 133", [
        ("DECLARE @i int = 0\nagain:\nSET @i = @i + 1\nIF @i < 3 GOTO again\nGOTO done\n"
         "SELECT 0 AS n\ndone:\nSELECT @i AS n", [n(3)]),
        ("INSERT INTO T VALUES (1)\nGOTO nowhere", [Error(133)]),
        ("here:\nINSERT INTO T VALUES (2)\nhere:", [Error(132)]),
        ("SELECT COUNT(*) AS n FROM T", [n(0)]),
    ]),
    Case("GoAfterSelectIsAColumnName", "SQL Server Utilities Statements - GO", [
        ("SELECT 1\nGO\n", [Result([("GO", INT)], (1,))]),
    ], tsql=False),
    Case("GoAfterCreateTableIsASyntaxError", "SQL Server Utilities Statements - GO", [
        ("CREATE TABLE G (A int)\nGO\nSELECT 1 AS n", [Error(102)]),
        ("SELECT OBJECT_ID(N'G') AS n", [n(None)]),
    ], tsql=False),
]

# ------------------------------------------------------------------ expressions
# The types and values of expressions: CAST, decimal arithmetic, string +, and comparisons and
# LIKE under the Turkish_CI_AS collation the server announces.
EXPRESSION_CASES = [
    Case("CastToDecimalKeepsItsScale", "CAST and CONVERT; decimal and numeric", [
        ("SELECT CAST(1.5 AS decimal(10,2)) AS d", [Result([("d", DECIMAL)], (Decimal("1.50"),))]),
    ]),
    Case("DecimalAdditionIsExact", "Precision, scale, and length (e1 + e2)", [
        ("SELECT CAST(0.1 AS decimal(10,1)) + CAST(0.2 AS decimal(10,1)) AS d",
         [Result([("d", DECIMAL)], (Decimal("0.3"),))]),
    ]),
    Case("PlusJoinsTexts", "+ (String Concatenation)", [
        ("SELECT N'a' + N'b' AS r", [Result([("r", NVARCHAR)], ("ab",))]),
    ]),
    # tsql prints a carriage return as it is, which would split its line.
    Case("PlusJoinsATextAndChar", "CHAR (Transact-SQL); + (String Concatenation)", [
        ("SELECT 'x' + CHAR(13) AS r, N'a' + NCHAR(287) AS s, CHAR(300) AS t",
         [Result([("r", VARCHAR), ("s", NVARCHAR), ("t", VARCHAR)], ("x\r", "ağ", None))]),
    ], tsql=False),
    Case("CharGivesOneCharacter", "CHAR (Transact-SQL); LEN; UNICODE", [
        ("SELECT LEN('x' + CHAR(13)) AS n, UNICODE(SUBSTRING('x' + CHAR(13), 2, 1)) AS c",
         [Result([("n", INT), ("c", INT)], (2, 13))]),
    ]),
    Case("ReplicateRepeatsAText", "REPLICATE (Transact-SQL)", [
        ("SELECT REPLICATE('ab', 3) AS r, REPLICATE(N'ğ', 2) AS s, REPLICATE('a', -1) AS t",
         [Result([("r", VARCHAR), ("s", NVARCHAR), ("t", VARCHAR)], ("ababab", "ğğ", None))]),
    ]),
    Case("TurkishLettersCompareWithoutCase", "Collation and Unicode support: _CI, _AS", [
        ("SELECT CASE WHEN N'ğ' = N'Ğ' THEN 1 ELSE 0 END AS n", [n(1)]),
        ("SELECT CASE WHEN N'a' = N'á' THEN 1 ELSE 0 END AS n", [n(0)]),
    ]),
    Case("UnionTakesTheTypeOfHigherPrecedence", "UNION; Data type precedence", [
        ("SELECT 1 AS d UNION ALL SELECT 2.5",
         [Result([("d", DECIMAL)], (Decimal("1.0"),), (Decimal("2.5"),))]),
    ]),
    Case("CaseTakesTheTypeOfHigherPrecedence", "CASE: return types; Data type precedence", [
        ("SELECT CASE WHEN 1 = 1 THEN 1 ELSE 2.50 END AS d",
         [Result([("d", DECIMAL)], (Decimal("1.00"),))]),
    ]),
    Case("DecimalProductAndQuotient", "Precision, scale, and length (e1 * e2, e1 / e2)", [
        ("SELECT CAST(7903.40 AS decimal(10,2)) * CAST(3 AS decimal(10,0)) AS m, "
         "CAST(2 AS decimal(10,0)) / CAST(3 AS decimal(10,0)) AS q",
         [Result([("m", DECIMAL), ("q", DECIMAL)],
                 (Decimal("23710.20"), Decimal("0.66666666666")))]),
    ]),
    Case("DecimalSumKeepsEveryDigit", "Precision, scale, and length (e1 + e2)", [
        ("SELECT CAST(1234567.123456789 AS decimal(28,9)) + CAST(0.000000001 AS decimal(28,9)) "
         "AS d", [Result([("d", DECIMAL)], (Decimal("1234567.123456790"),))]),
    ]),
    Case("IntConstantIsNumericByItsDigits",
         "Precision, scale, and length (e1 / e2); Constants: integer constants", [
             ("SELECT 1.0/3 AS q", [Result([("q", DECIMAL, 7, 6)], (Decimal("0.333333"),))]),
             ("SELECT CAST(1.5 AS decimal(10,2)) + 1 AS d",
              [Result([("d", DECIMAL, 11, 2)], (Decimal("2.50"),))]),
             ("DECLARE @i int = 3\nSELECT 1.0 / @i AS q",
              [Result([("q", DECIMAL, 13, 12)], (Decimal("0.333333333333"),))]),
         ]),
    Case("DecimalVariableKeepsItsScale", "DECLARE @local_variable; decimal and numeric", [
        ("DECLARE @x decimal(18,4) = 1.23456\nSELECT @x * 2 AS d",
         [Result([("d", DECIMAL)], (Decimal("2.4692"),))]),
    ]),
    # Assignments, which answer no result set: a SELECT sends its columns before the error.
    Case("DivisionByZero", "Database engine errors: 8134 divide by zero", [
        ("DECLARE @n int\nSET @n = 1 / 0", [Error(8134)]),
        ("DECLARE @z decimal(10,2) = 0, @d decimal(10,2)\nSET @d = 1.5 / @z", [Error(8134)]),
    ]),
    Case("IntOverflow", "int, bigint, smallint, and tinyint; Database engine errors: 8115", [
        ("DECLARE @n int\nSET @n = 2147483647 + 1", [Error(8115)]),
    ]),
    Case("ExpressionsWithoutAliasHaveNoName", "SELECT clause: column_alias", [
        ("SELECT @@TRANCOUNT, 1 + 1, COUNT(*) FROM T",
         [Result([("", INT), ("", INT), ("", INT)], (0, 2, 0))]),
    ]),
    Case("PlusJoinsTextsInWhere", "+ (String Concatenation)", [
        ("SELECT N'a' + N'b' AS r WHERE N'x' + N'y' = N'XY'", [Result([("r", NVARCHAR)], ("ab",))]),
    ]),
    Case("RollbackToASavepoint", "SAVE TRANSACTION; ROLLBACK TRANSACTION savepoint_name", [
        ("BEGIN TRAN\nINSERT INTO T VALUES (1)\nSAVE TRAN s\nINSERT INTO T VALUES (2)\n"
         "ROLLBACK TRAN s\nSELECT @@TRANCOUNT AS n, COUNT(*) AS c FROM T",
         [Result([("n", INT), ("c", INT)], (1, 1))]),
        ("COMMIT\nSELECT COUNT(*) AS n FROM T", [n(1)]),
        ("SAVE TRAN s", [Error(628)]),
        ("BEGIN TRAN\nROLLBACK TRAN yok", [Error(6401)]),
        ("ROLLBACK", []),
    ]),
    Case("ASavepointSetBeforeAnyChange", "SAVE TRANSACTION; ROLLBACK TRANSACTION savepoint_name", [
        ("BEGIN TRAN\nSAVE TRAN s\nSELECT COUNT(*) AS n FROM T", [n(0)]),
        ("INSERT INTO T VALUES (1)\nROLLBACK TRAN s\nSELECT @@TRANCOUNT AS n, COUNT(*) AS c FROM T",
         [Result([("n", INT), ("c", INT)], (1, 0))]),
        ("INSERT INTO T VALUES (2)\nCOMMIT\nSELECT COUNT(*) AS n FROM T", [n(1)]),
    ]),
    Case("LikeBracketsMatchOneCharacter", "LIKE: using wildcard characters as literals", [
        ("SELECT CASE WHEN N'KUZ_A' LIKE N'KUZ[_]%' THEN 1 ELSE 0 END AS n", [n(1)]),
        ("SELECT CASE WHEN N'KUZXA' LIKE N'KUZ[_]%' THEN 1 ELSE 0 END AS n", [n(0)]),
    ]),
]

CASES = STATEMENT_CASES + EXPRESSION_CASES


# ------------------------------------------------------------------ running

def run_pytds(port, database, case):
    """What the batches of the case answer through pytds, step by step."""
    answers = []
    with pytds.connect(server="127.0.0.1", port=port, user="sa", password=PASSWORD,
                       database=database, autocommit=True, login_timeout=10,
                       timeout=30) as connection:
        cursor = connection.cursor()
        for sql, _ in case.steps:
            got = []
            try:
                # No parameters at all: newer pytds (Debian 13's) formats the text with %
                # whenever parameters are given, also an empty tuple, and a LIKE pattern's %
                # then fails before anything is sent.
                cursor.execute(sql, None)
                while True:
                    if cursor.description:
                        columns = [(d[0], type_name(d[1]), d[4], d[5])
                                   for d in cursor.description]
                        got.append(Result(columns, *cursor.fetchall()))
                    if not cursor.nextset():
                        break
            except pytds.Error as e:
                got.append(Error(getattr(e, "msg_no", None), getattr(e, "text", None)))
            answers.append(got)
    return answers


def type_name(type_id):
    for name, number in TYPE_IDS.items():
        if number == type_id:
            return name
    return f"type {type_id}"


def run_tsql(port, database, case):
    """What tsql prints for the whole case: the result sets on standard output (a header, then
    rows, values separated by tabs) and the errors' numbers on standard error."""
    script = "".join(sql + "\ngo\n" for sql, _ in case.steps)
    environment = dict(os.environ, TDSVER="7.4")
    done = subprocess.run(["tsql", "-H", "127.0.0.1", "-p", str(port), "-U", "sa", "-P",
                           PASSWORD, "-D", database, "-o", "q"], input=script, text=True,
                          capture_output=True, env=environment, timeout=60, check=False)
    errors = [int(m) for m in re.findall(r"^Msg (\d+)", done.stderr, re.MULTILINE)]
    return done.stdout.splitlines(), errors


def tsql_text(value):
    return "NULL" if value is None else str(value)


def expected_tsql(case):
    lines, errors = [], []
    for _, outcomes in case.steps:
        for o in outcomes:
            if isinstance(o, Error):
                errors.append(o.number)
            else:
                lines.append("\t".join(column[0] for column in o.columns))
                lines.extend("\t".join(tsql_text(v) for v in row) for row in o.rows)
    return lines, errors


def same_columns(got, expected):
    """Each expected column against as many of the got column's fields as it gives."""
    return len(got) == len(expected) and all(g[:len(e)] == e for g, e in zip(got, expected))


def same(got, expected):
    if len(got) != len(expected):
        return False
    for g, e in zip(got, expected):
        if type(g) is not type(e):
            return False
        if isinstance(e, Error) and (g.number != e.number or
                                     (e.message is not None and g.message != e.message)):
            return False
        if isinstance(e, Result) and (not same_columns(g.columns, e.columns) or g.rows != e.rows):
            return False
    return True


class Server:
    """The stand-in on a free loopback port over a fresh copy of the sample data."""

    def __init__(self, program, folder):
        data = os.path.join(folder, "data")
        subprocess.run([program, "--create-sample", data], check=True, stdout=subprocess.DEVNULL)
        self.process, self.port = standin_process.start(
            program, folder, ["--data", data, "--login", "sa:" + PASSWORD, "--port", "0"])

    def close(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)


def prepare(port, database):
    with pytds.connect(server="127.0.0.1", port=port, user="sa", password=PASSWORD,
                       autocommit=True, login_timeout=10) as connection:
        connection.cursor().execute("CREATE DATABASE " + database)
    with pytds.connect(server="127.0.0.1", port=port, user="sa", password=PASSWORD,
                       database=database, autocommit=True, login_timeout=10) as connection:
        connection.cursor().execute("CREATE TABLE T (A int PRIMARY KEY)")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        server = Server(sys.argv[1], folder)
        try:
            for number, case in enumerate(CASES):
                database = f"KUZ_CONF_{number}_P"
                prepare(server.port, database)
                got = run_pytds(server.port, database, case)
                for (sql, expected), answer in zip(case.steps, got):
                    if not same(answer, expected):
                        failures += 1
                        print(f"FAIL pytds {case.name} ({case.source})\n  batch: {sql!r}\n"
                              f"  expected: {expected}\n  got:      {answer}")
                if not case.tsql:
                    continue
                database = f"KUZ_CONF_{number}_T"
                prepare(server.port, database)
                got_tsql = run_tsql(server.port, database, case)
                want_tsql = expected_tsql(case)
                if got_tsql != want_tsql:
                    failures += 1
                    print(f"FAIL tsql {case.name} ({case.source})\n  expected: {want_tsql}\n"
                          f"  got:      {got_tsql}")
        finally:
            server.close()
    print(f"{len(CASES)} cases, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
