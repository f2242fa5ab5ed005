// Writing a result's rows back to their table: the statements, the parameters that carry the
// values, and the editor that decides what may be written, against the stand-in.
#include "Connection.h"
#include "DbError.h"
#include "ParameterizedCommand.h"
#include "Query.h"
#include "ResultEditor.h"
#include "SelectSource.h"
#include "support/StandinServer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace kuz;
using kuz::test::StandinServer;
using kuz::test::WithSharedStandin;

namespace {

// Runs f and returns the exception's what() text, or "no error" if nothing was thrown. Tests can
// then compare error texts with EXPECT_EQ, or check only that a call failed. Only exceptions
// derived from std::exception are caught.
std::string message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// The row argument of each call a spy recorded.
std::vector<qsizetype> rowsOf(const QSignalSpy& spy) {
    std::vector<qsizetype> rows;
    // Each recorded call is a list of the signal's arguments; the row is the first.
    for (const QList<QVariant>& call : spy)
        rows.push_back(call.at(0).value<qsizetype>());
    return rows;
}

// Builds a DateTime from its parts. tick counts ten-millionths of a second, so .1234567 s is
// 1234567 and .5 s is 5000000.
DateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0, std::int64_t tick = 0) {
    return DateTime::fromParts(QDate(y, m, d), h, mi, s, tick);
}

// Gives each test its own Connection to the shared server, logged in as sa with the server's
// password. connection is declared before q1, so q1 is built on an already constructed connection
// and destroyed before it.
class Editing : public WithSharedStandin<testing::Test> {
protected:
    Editing() {
        connection.setConnectionString(u"Provider=SQLOLEDB.1;User ID=sa;Password="_s +
                                       QString::fromLatin1(StandinServer::password) +
                                       u";Data Source="_s +
                                       QString::fromStdString(server().address()));
    }

    // Executes a statement on a throwaway query, ADOQuery9, so setup and clean-up never touch q1's
    // rows.
    void run(const QString& sql) {
        Query q(connection, u"ADOQuery9"_s);
        q.setSql(sql);
        q.execute();
    }

    Connection connection;
    Query q1{connection, u"ADOQuery1"_s};
};

// The WHERE parameters match every column of the one row, including float 0.1 and the datetime
// 02:30. The update counts 1 only if each value arrives exact. Decimal{15000123456789, 9} is
// 15000.123456789, a scaled integer with its scale.
TEST_F(Editing, ParametersOfEveryKindReachTheServerAndFindTheirRow) {
    run(u"CREATE DATABASE KUZ_ED_1"_s);
    run(u"USE KUZ_ED_1\r\n"
        u"CREATE TABLE T (I int, D decimal(28,9), F float, W datetime, S nvarchar(40))\r\n"
        u"INSERT INTO T VALUES (1, 15000.123456789, 0.1, '2024-03-31 02:30:00', N'bir')"_s);
    const std::vector<Parameter> where = {
        {FieldKind::Integer, std::int64_t{1}},
        {FieldKind::Decimal, Decimal{15000123456789, 9}},
        {FieldKind::Real, 0.1},
        {FieldKind::DateTime, at(2024, 3, 31, 2, 30)},
        {FieldKind::Text, u"bir"_s},
    };
    // The SET values come first, since the ? marks are bound in the order the list gives them.
    std::vector<Parameter> all = {{FieldKind::Text, u"Şirket 'ğüİ'"_s},
                                  {FieldKind::Decimal, Decimal{-5, 2}}};
    all.insert(all.end(), where.begin(), where.end());
    EXPECT_EQ(executeWithParameters(connection,
                                    u"UPDATE T SET S = ?, D = ? WHERE I = ? AND D = ? AND F = ? "
                                    u"AND W = ? AND S = ?"_s,
                                    all),
              1);
    q1.setSql(u"SELECT S, D FROM T"_s);
    q1.open();
    EXPECT_EQ(q1.asText(u"S"_s), u"Şirket 'ğüİ'"_s);
    // Decimal{-5, 2} is -0.05; read back from a decimal(28,9) column it shows nine digits,
    // -0.050000000.
    EXPECT_EQ(q1.asDecimal(u"D"_s).toString(), u"-0.050000000"_s);

    // NULLs of each kind, and a row that is not there.
    const std::vector<Parameter> nulls = {
        {FieldKind::Integer, std::monostate{}}, {FieldKind::Decimal, std::monostate{}},
        {FieldKind::Real, std::monostate{}},    {FieldKind::DateTime, std::monostate{}},
        {FieldKind::Text, std::monostate{}},
    };
    // A typed NULL of each kind inserts one row. Deleting I = 99 matches nothing and returns 0
    // rather than failing.
    EXPECT_EQ(executeWithParameters(connection, u"INSERT INTO T VALUES (?, ?, ?, ?, ?)"_s, nulls),
              1);
    EXPECT_EQ(executeWithParameters(connection, u"DELETE FROM T WHERE I = ?"_s,
                                    {{FieldKind::Integer, std::int64_t{99}}}),
              0);
    q1.setSql(u"SELECT COUNT(*) AS N FROM T WHERE I IS NULL AND S IS NULL AND W IS NULL"_s);
    q1.open();
    EXPECT_EQ(q1.asInt(u"N"_s), 1);
    // Switching to master first lets the connection drop the database it was using.
    run(u"USE master\r\nDROP DATABASE KUZ_ED_1"_s);
}

// The error text is the server's message with no driver prefixes in front.
TEST_F(Editing, AServerErrorInAParameterizedStatementIsTheServersText) {
    EXPECT_EQ(message([&] {
                  executeWithParameters(connection, u"UPDATE NoSuchTable SET A = ?"_s,
                                        {{FieldKind::Integer, std::int64_t{1}}});
              }),
              "Invalid object name 'NoSuchTable'.");
}

// SetUp builds KUZ_ED_2 with K, keyed on ID, and N, which has no key and whose first two rows are
// identical. TearDown cancels pending edits before closing q1, because closing the rows writes any
// row left pending, as ClosingTheRowsWritesWhatTheUserLeftPending shows.
class ResultEditing : public Editing {
protected:
    void SetUp() override {
        run(u"CREATE DATABASE KUZ_ED_2"_s);
        run(u"USE KUZ_ED_2\r\n"
            u"CREATE TABLE K (ID int PRIMARY KEY, B nvarchar(20) NOT NULL, D decimal(18,2))\r\n"
            u"INSERT INTO K VALUES (1, N'bir', 10.50), (2, N'iki', NULL)\r\n"
            u"CREATE TABLE N (I int, D decimal(28,9), F float, W datetime, S nvarchar(20))\r\n"
            u"INSERT INTO N VALUES (1, 15000.123456789, 0.1, '2024-03-31 02:30:00', N'a'), "
            u"(1, 15000.123456789, 0.1, '2024-03-31 02:30:00', N'a'), "
            u"(2, 0.000000001, 1e300, '1900-01-01 00:00:00', NULL)"_s);
    }
    void TearDown() override {
        editor.cancel();
        q1.close();
        run(u"USE master\r\nDROP DATABASE KUZ_ED_2"_s);
    }

    // The table's rows as the server holds them, one text per row.
    QStringList rows(const QString& select) {
        // Reads through a separate query, so q1's position and pending rows are left alone.
        Query q(connection, u"ADOQuery9"_s);
        q.setSql(select);
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next()) {
            QStringList values;
            for (int f = 0; f < q.fieldCount(); ++f)
                values.append(q.isNull(f, q.position()) ? u"NULL"_s : q.asText(f, q.position()));
            out.append(values.join(u'|'));
        }
        return out;
    }

    void open(const QString& sql) {
        q1.setSql(sql);
        q1.open();
    }

    // Declared after the base class's members, so q1 and connection exist when the editor is built
    // on them.
    ResultEditor editor{q1, connection};
};

// Two setText calls on row 0 show in q1 at once and post writes them; "7,25" is stored as 7.25.
// insertRow(2) appends a row. deleteRow(1) first posts that pending row, then deletes the row with
// ID 2. The result leaves IDs 1 and 3, with one rowChanged per setText (rows 0, 0, 2, 2) and no
// whole-grid changed signal.
TEST_F(ResultEditing, AChangedAnInsertedAndADeletedRowReachTheTable) {
    open(u"SELECT * FROM K ORDER BY ID"_s);
    ASSERT_TRUE(editor.editable()) << editor.readOnlyReason().toStdString();
    // The grids follow the rows through the notifier: each change is announced once, with
    // its row, and no edit rebuilds the whole grid.
    QueryNotifier& n = q1.notifier();
    QSignalSpy changed(&n, &QueryNotifier::changed), rowChanged(&n, &QueryNotifier::rowChanged),
        aboutToInsert(&n, &QueryNotifier::rowAboutToBeInserted),
        inserted(&n, &QueryNotifier::rowInserted),
        aboutToRemove(&n, &QueryNotifier::rowAboutToBeRemoved),
        removed(&n, &QueryNotifier::rowRemoved);
    editor.setText(0, 1, u"değişti"_s);
    editor.setText(0, 2, u"7,25"_s);
    EXPECT_EQ(q1.asText(1, 0), u"değişti"_s); // the grid shows the user's values at once
    editor.post();
    editor.insertRow(2);
    EXPECT_EQ(q1.recordCount(), 3);
    editor.setText(2, 0, u"3"_s);
    editor.setText(2, 1, u"üç"_s);
    editor.deleteRow(1); // posts the inserted row first
    EXPECT_FALSE(editor.hasPending());
    EXPECT_EQ(rows(u"SELECT ID, B, D FROM K ORDER BY ID"_s),
              (QStringList{u"1|değişti|7.25"_s, u"3|üç|NULL"_s}));
    EXPECT_EQ(q1.recordCount(), 2);
    EXPECT_EQ(q1.asText(1, 1), u"üç"_s);
    EXPECT_EQ(rowsOf(rowChanged), (std::vector<qsizetype>{0, 0, 2, 2}));
    EXPECT_EQ(rowsOf(aboutToInsert), std::vector<qsizetype>{2});
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rowsOf(aboutToRemove), std::vector<qsizetype>{1});
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(changed.count(), 0);
}

// Without a key, the row with I = 2 is found by all five values: decimal, float 1e300, datetime
// and NULL S. The first two rows cannot be told apart, so the update is refused and the row stays
// pending. cancel restores "a", and deleting a twin is refused too.
TEST_F(ResultEditing, ATableWithoutKeyIsMatchedOnEveryColumnAndTwinRowsAreLeftAlone) {
    open(u"SELECT * FROM N ORDER BY I"_s);
    ASSERT_TRUE(editor.editable()) << editor.readOnlyReason().toStdString();
    // The unique row is found by its decimal, float, date and NULL values.
    editor.setText(2, 4, u"tek"_s);
    editor.post();
    EXPECT_EQ(rows(u"SELECT S FROM N WHERE I = 2"_s), QStringList{u"tek"_s});
    // One of two equal rows cannot be told from the other: nothing is written.
    editor.setText(0, 4, u"b"_s);
    EXPECT_EQ(message([&] { editor.post(); }),
              "Table [dbo].[N] has no row, or more than one row, with these values: nothing was "
              "written, so that no other row is changed.");
    EXPECT_EQ(rows(u"SELECT S FROM N WHERE I = 1"_s), (QStringList{u"a"_s, u"a"_s}));
    EXPECT_TRUE(editor.hasPending());
    // Field 4 is S; row 0 still shows the refused value "b".
    EXPECT_EQ(q1.asText(4, 0), u"b"_s); // the user's value stays
    editor.cancel();
    EXPECT_EQ(q1.asText(4, 0), u"a"_s);
    EXPECT_NE(message([&] { editor.deleteRow(0); }).find("nothing was deleted"), std::string::npos);
    EXPECT_EQ(rows(u"SELECT COUNT(*) FROM N"_s), QStringList{u"3"_s});
}

// Row 0 is inserted with the existing key 2. The PRIMARY KEY error keeps it pending with its
// values, and after the key becomes 5 it posts. Row 1 is then the row with ID 1. After another
// query deletes ID 1, editing row 1 names ID=1 in its error.
TEST_F(ResultEditing, AServerErrorKeepsTheRowPendingWithTheUsersValues) {
    open(u"SELECT ID, B FROM K ORDER BY ID"_s);
    editor.insertRow(0);
    editor.setText(0, 0, u"2"_s); // the key of an existing row
    editor.setText(0, 1, u"x"_s);
    const std::string error = message([&] { editor.post(); });
    EXPECT_NE(error.find("PRIMARY KEY"), std::string::npos) << error;
    EXPECT_TRUE(editor.hasPending());
    EXPECT_EQ(q1.asText(0, 0), u"2"_s);
    editor.setText(0, 0, u"5"_s);
    editor.post();
    EXPECT_EQ(rows(u"SELECT ID FROM K ORDER BY ID"_s), (QStringList{u"1"_s, u"2"_s, u"5"_s}));
    // A row deleted by someone else meanwhile is reported, not silently ignored.
    run(u"DELETE FROM K WHERE ID = 1"_s);
    editor.setText(1, 1, u"y"_s);
    EXPECT_EQ(message([&] { editor.post(); }),
              "The row of table [dbo].[K] with ID=1 was not found: it may have been changed or "
              "deleted meanwhile. Nothing was written.");
}

TEST_F(ResultEditing, ClosingTheRowsWritesWhatTheUserLeftPending) {
    open(u"SELECT * FROM K ORDER BY ID"_s);
    // setSql on open rows with a pending edit writes that edit before anything else, as the read
    // of ID 2 shows.
    editor.setText(1, 1, u"son"_s);
    q1.setSql(u"SELECT 1 AS A"_s);
    EXPECT_EQ(rows(u"SELECT B FROM K WHERE ID = 2"_s), QStringList{u"son"_s});
    // A pending row that cannot be written keeps the rows open and says why; the grids are not
    // told of a close that did not happen.
    open(u"SELECT * FROM K ORDER BY ID"_s);
    // Setting the key of row 0 to 2 clashes with the other row. The write attempted by setSql
    // fails, so q1 stays open and no changed signal is sent. After cancel, setSql closes q1 and
    // sends exactly one changed.
    editor.setText(0, 0, u"2"_s);
    QSignalSpy changed(&q1.notifier(), &QueryNotifier::changed);
    EXPECT_NE(message([&] { q1.setSql(u"SELECT 2 AS A"_s); }).find("PRIMARY KEY"),
              std::string::npos);
    EXPECT_TRUE(q1.isOpen());
    EXPECT_EQ(changed.count(), 0);
    editor.cancel();
    q1.setSql(u"SELECT 2 AS A"_s);
    EXPECT_FALSE(q1.isOpen());
    EXPECT_EQ(changed.count(), 1);
}

// Each long type of column, with a value longer than any short parameter holds (4,000
// characters of a text, 8,000 bytes of a binary), as the user types it in the grid.
struct LongValueCase {
    const char* name;
    // The SQL type written into the test table's CREATE statement.
    const char16_t* column;
    QString typed;
};

// Repeats a 20-character cycle of Turkish letters and digits, indexed by i % 20, to the requested
// length. 5000 characters is more than the 4,000 a short nvarchar parameter holds.
QString longText(qsizetype characters) {
    QString text;
    for (qsizetype i = 0; i < characters; ++i)
        text.append(QChar(u"ağırşeyçöü0123456789"[i % 20]));
    return text;
}

// Writes "0x" and then two upper-case hex digits per byte, with values running 0 to 250 and
// repeating. Byte 10 is "0A", and 9000 bytes make 18002 characters.
QString longBinary(qsizetype bytes) {
    QString hex = u"0x"_s;
    for (qsizetype i = 0; i < bytes; ++i)
        hex.append(
            QStringLiteral("%1").arg(static_cast<int>(i % 251), 2, 16, QChar(u'0')).toUpper());
    return hex;
}

void PrintTo(const LongValueCase& c, std::ostream* os) {
    *os << c.name;
}

// Each length passes the limit of the short type of the same family. nvarchar, ntext and xml get
// 5000 characters; varchar and text get 9000; the two binary types get 9000 bytes. The largest
// case is a million characters.
const LongValueCase longValueCases[] = {
    {"NvarcharMax", u"nvarchar(max)", longText(5000)},
    {"NvarcharMaxOfAMillionCharacters", u"nvarchar(max)", longText(1'000'000)},
    {"VarcharMax", u"varchar(max)", longText(9000)},
    {"Ntext", u"ntext", longText(5000)},
    {"Text", u"text", longText(9000)},
    {"Xml", u"xml", u"<a>"_s + longText(5000) + u"</a>"_s},
    {"VarbinaryMax", u"varbinary(max)", longBinary(9000)},
    {"Image", u"image", longBinary(9000)},
};

class LongValueEditing : public ResultEditing, public testing::WithParamInterface<LongValueCase> {};

// The long value is written twice: as an update of row 1 from NULL and as a newly inserted row 2.
// Both rows are then read back. Sizes are compared first; EXPECT_TRUE on == then avoids printing
// up to a million characters on failure.
TEST_P(LongValueEditing, IsStoredWhole) {
    const LongValueCase& c = GetParam();
    run(u"CREATE TABLE L (ID int PRIMARY KEY, V "_s + QString::fromUtf16(c.column) +
        u")\r\nINSERT INTO L VALUES (1, NULL)"_s);
    open(u"SELECT ID, V FROM L"_s);
    editor.setText(0, 1, c.typed);
    editor.post();
    editor.insertRow(1);
    editor.setText(1, 0, u"2"_s);
    editor.setText(1, 1, c.typed);
    editor.post();
    q1.close();
    const QStringList stored = rows(u"SELECT V FROM L ORDER BY ID"_s);
    ASSERT_EQ(stored.size(), 2);
    for (const QString& v : stored) {
        EXPECT_EQ(v.size(), c.typed.size());
        EXPECT_TRUE(v == c.typed);
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, LongValueEditing, testing::ValuesIn(longValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lengths are checked against the column before anything is sent. Six characters for nvarchar(5)
// and three bytes, 0x010203, for varbinary(2) both fail and leave the row pending. 0x0A0B fits and
// is stored, while V keeps "abc" because the first edit was cancelled.
TEST_F(ResultEditing, AValueLongerThanItsColumnFailsAndNothingIsCut) {
    run(u"CREATE TABLE S (ID int PRIMARY KEY, V nvarchar(5), B varbinary(2))\r\n"
        u"INSERT INTO S VALUES (1, N'abc', NULL)"_s);
    open(u"SELECT * FROM S"_s);
    editor.setText(0, 1, u"abcdef"_s);
    EXPECT_EQ(message([&] { editor.post(); }),
              "The value of column V is 6 characters long, but the column holds at most 5: "
              "nothing was written.");
    EXPECT_TRUE(editor.hasPending());
    editor.cancel();
    editor.setText(0, 2, u"0x010203"_s);
    EXPECT_EQ(message([&] { editor.post(); }),
              "The value of column B is 3 bytes long, but the column holds at most 2: nothing "
              "was written.");
    editor.setText(0, 2, u"0x0A0B"_s);
    editor.post();
    EXPECT_EQ(rows(u"SELECT V, B FROM S"_s), QStringList{u"abc|0x0A0B"_s});
}

// Results whose rows cannot be tied to one row of one table: (name, script, the reason's key
// words).
struct ReadOnlyCase {
    const char* name;
    const char16_t* sql;
    const char* because;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) {
    *os << c.name;
}

// A join, a result missing the key column and a keyless table shown only in part cannot be tied to
// one row.
const ReadOnlyCase readOnlyCases[] = {
    {"join", u"SELECT K.ID, N.S FROM K JOIN N ON K.ID = N.I", "a join of several tables"},
    {"key_not_shown", u"SELECT B FROM K", "do not show column ID of the primary key of table K"},
    {"no_key_not_every_column", u"SELECT I, S FROM N",
     "table N has no primary key, and they do not show all of its"},
};

class ReadOnlyResult : public ResultEditing, public testing::WithParamInterface<ReadOnlyCase> {};

// Every kind of edit is refused with the reason, and K still holds its two rows afterwards.
TEST_P(ReadOnlyResult, RefusesEveryChangeAndSaysWhy) {
    const ReadOnlyCase& c = GetParam();
    open(QString::fromUtf16(c.sql));
    EXPECT_FALSE(editor.editable());
    const std::string why = message([&] { editor.setText(0, 0, u"9"_s); });
    EXPECT_NE(why.find(c.because), std::string::npos) << why;
    EXPECT_NE(message([&] { editor.insertRow(0); }), "no error");
    EXPECT_NE(message([&] { editor.deleteRow(0); }), "no error");
    EXPECT_EQ(rows(u"SELECT COUNT(*) FROM K"_s), QStringList{u"2"_s});
}

INSTANTIATE_TEST_SUITE_P(Results, ReadOnlyResult, testing::ValuesIn(readOnlyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// NEXT is an expression, so field 2 cannot be edited while B, a plain column of K, can.
TEST_F(ResultEditing, AComputedFieldOfAnEditableResultCannotBeChanged) {
    open(u"SELECT ID, B, ID + 1 AS NEXT FROM K ORDER BY ID"_s);
    EXPECT_TRUE(editor.fieldEditable(1));
    EXPECT_FALSE(editor.fieldEditable(2));
    EXPECT_EQ(message([&] { editor.setText(0, 2, u"5"_s); }),
              "Field 'NEXT' is not a column of table [dbo].[K] as it stands, so it cannot be "
              "changed.");
}

// Where a script's rows come from: (script, table or empty, the reason's key words).
struct SourceCase {
    const char* name; // the test's name: letters, digits and underscores
    const char16_t* sql;
    const char16_t* table; // empty: read-only
    const char16_t* because;
};

// The table is the one read by the last SELECT, once comments (nested ones too), quoted strings
// and earlier statements are passed over. For example, insert_select_first gives V, not U. The
// editable cases expect an empty reason.
const SourceCase sourceCases[] = {
    {"star", u"SELECT * FROM MUHHAR", u"MUHHAR", u""},
    {"update_then_select", u"UPDATE T SET A = 1\r\nSELECT A, B AS X FROM dbo.T ORDER BY A, B", u"T",
     u""},
    {"top_alias_hint", u"SELECT TOP 10 t.A, t.* FROM [dbo].[T] t WITH (NOLOCK) WHERE A > 0", u"T",
     u""},
    {"subquery_in_where", u"SELECT * FROM T WHERE A IN (SELECT A FROM U, V)", u"T", u""},
    {"commented_out", u"/* SELECT * FROM A */ -- SELECT * FROM B\r\nSELECT * FROM C", u"C", u""},
    {"nested_comment", u"/* old: /* SELECT * FROM A */ SELECT * FROM B */\r\nSELECT * FROM C", u"C",
     u""},
    {"throw_after_the_select", u"SELECT * FROM T\r\nTHROW 50000, 'stop', 1", u"T", u""},
    {"strings_hide_keywords", u"SELECT 'a, b FROM c' AS S, A FROM T WHERE B = 'x JOIN y'", u"T",
     u""},
    {"insert_select_first", u"INSERT INTO T SELECT * FROM U\r\nSELECT * FROM V", u"V", u""},
    {"insert_values_first", u"INSERT INTO T VALUES (1)\r\nSELECT * FROM T", u"T", u""},
    {"assignment_first", u"SELECT @n = COUNT(*) FROM T\r\nSELECT * FROM U", u"U", u""},
    {"join", u"SELECT a.A FROM T a JOIN U b ON a.A = b.A", u"", u"join"},
    {"comma_join", u"SELECT * FROM T, U", u"", u"several tables"},
    {"distinct", u"SELECT DISTINCT A FROM T", u"", u"DISTINCT"},
    {"group_by", u"SELECT A, COUNT(*) FROM T GROUP BY A", u"", u"GROUP BY"},
    {"union", u"SELECT A FROM T UNION SELECT A FROM U", u"", u"union"},
    {"derived_table", u"SELECT * FROM (SELECT * FROM T) x", u"", u"subquery"},
    {"no_table", u"SELECT 1 AS A", u"", u"not read from a table"},
    {"no_select", u"UPDATE T SET A = 1", u"", u"no SELECT"},
    {"procedure_first", u"EXEC sp_who\r\nSELECT * FROM T", u"", u"procedure"},
    {"select_into", u"SELECT * INTO X FROM T", u"", u"SELECT INTO"},
    {"control_flow", u"IF 1 = 1 SELECT * FROM A ELSE SELECT * FROM B", u"", u"IF"},
    {"other_database", u"SELECT * FROM KUZ_B_2026.dbo.T", u"", u"USE"},
    {"common_table_expression", u"WITH C AS (SELECT * FROM T) SELECT * FROM C", u"",
     u"common table expression"},
    {"table_function", u"SELECT * FROM dbo.fn(1)", u"", u"do not come from a table"},
};

void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectSourceOf : public testing::TestWithParam<SourceCase> {};

TEST_P(SelectSourceOf, TellsTheOneTableOrWhyThereIsNone) {
    const SourceCase& c = GetParam();
    const SelectSource s = findSelectSource(QString::fromUtf16(c.sql));
    EXPECT_EQ(s.table, QString::fromUtf16(c.table));
    // The first character of table decides: an empty table means a read-only result.
    EXPECT_EQ(s.editable(), *c.table != 0);
    // An empty because matches any reason, since every text contains the empty one.
    EXPECT_TRUE(s.reason.contains(QString::fromUtf16(c.because))) << s.reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scripts, SelectSourceOf, testing::ValuesIn(sourceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Plain columns are kept as (shown name, column) pairs in the forms "B AS X", "t.[C D] Y" and "Z =
// E". An expression, a subquery and a literal count as computed, the last two despite their alias
// forms. The trailing * sets allColumns.
TEST(SelectSource, SeparatesPlainColumnsFromComputedOnes) {
    const SelectSource s = findSelectSource(
        u"SELECT A, B AS X, t.[C D] Y, Z = E, A + 1 AS S, COUNT = (SELECT 1), 'lit' L, * "
        u"FROM T t"_s);
    ASSERT_TRUE(s.editable());
    const QList<QPair<QString, QString>> plain = {
        {u"A"_s, u"A"_s}, {u"X"_s, u"B"_s}, {u"Y"_s, u"C D"_s}, {u"Z"_s, u"E"_s}};
    EXPECT_EQ(s.columns, plain);
    EXPECT_EQ(s.computed, (QStringList{u"S"_s, u"COUNT"_s, u"L"_s}));
    EXPECT_TRUE(s.allColumns);
}

// A keyed target is found by its key columns alone. A ] in a name is doubled, so T]x becomes
// [T]]x]. A NULL key value is matched with IS NULL and takes no parameter, leaving two. Without a
// key, DELETE repeats its conditions inside COUNT(*) = 1, so it removes a row only when exactly
// one matches; that takes four parameters. With no schema the name stands alone.
TEST(RowStatements, FindTheRowByItsKeyOrByEveryColumnWhenThereIsNone) {
    const Parameter one{FieldKind::Integer, std::int64_t{1}};
    const Parameter text{FieldKind::Text, u"x"_s};
    const Parameter null{FieldKind::Text, std::monostate{}};
    RowTarget keyed{u"dbo"_s, u"T]x"_s, true};
    RowStatement u = updateStatement(keyed, {{u"B"_s, text}}, {{u"A"_s, one}, {u"C"_s, null}});
    EXPECT_EQ(
        u.sql,
        u"SET NOCOUNT OFF\r\nUPDATE [dbo].[T]]x] SET [B] = ? WHERE [A] = ? AND [C] IS NULL"_s);
    EXPECT_EQ(u.parameters.size(), 2u);

    RowTarget bare{{}, u"T"_s, false};
    RowStatement d = deleteStatement(bare, {{u"A"_s, one}, {u"B"_s, text}});
    EXPECT_EQ(d.sql,
              u"SET NOCOUNT OFF\r\nDELETE FROM [T] WHERE [A] = ? AND [B] = ? AND (SELECT COUNT(*) "
              u"FROM [T] WHERE [A] = ? AND [B] = ?) = 1"_s);
    EXPECT_EQ(d.parameters.size(), 4u);

    RowStatement i = insertStatement(bare, {{u"A"_s, one}, {u"B"_s, null}});
    EXPECT_EQ(i.sql, u"SET NOCOUNT OFF\r\nINSERT INTO [T] ([A], [B]) VALUES (?, ?)"_s);
}

// " 42 " is trimmed and "2,5" reads as 2.5. -12.345 at scale 2 becomes -1235, so -1234.5 rounds
// away from zero. Dates are read as dd.MM.yyyy or ISO, with up to seven fraction digits. Empty
// text is NULL for an integer but an empty string for Text. 31 February, eight fraction digits and
// a letter in the fraction are each refused.
TEST(RowStatements, TypedTextBecomesAValueOfTheFieldsKind) {
    EXPECT_EQ(std::get<std::int64_t>(fieldValueFromText(FieldKind::Integer, 0, u" 42 "_s)), 42);
    EXPECT_EQ(std::get<double>(fieldValueFromText(FieldKind::Real, 0, u"2,5"_s)), 2.5);
    EXPECT_EQ(std::get<Decimal>(fieldValueFromText(FieldKind::Decimal, 2, u"-12.345"_s)).scaled,
              -1235);
    EXPECT_EQ(std::get<DateTime>(fieldValueFromText(FieldKind::DateTime, 0, u"31.03.2024 02:30"_s)),
              at(2024, 3, 31, 2, 30));
    EXPECT_EQ(std::get<DateTime>(fieldValueFromText(FieldKind::DateTime, 0, u"2024-01-05"_s)),
              at(2024, 1, 5));
    // Up to seven digits of a second, as datetime2(7) keeps them.
    EXPECT_EQ(std::get<DateTime>(
                  fieldValueFromText(FieldKind::DateTime, 7, u"2024-01-01T10:00:00.1234567"_s)),
              at(2024, 1, 1, 10, 0, 0, 1234567));
    EXPECT_EQ(
        std::get<DateTime>(fieldValueFromText(FieldKind::DateTime, 7, u"01.01.2024 10:00:00.5"_s)),
        at(2024, 1, 1, 10, 0, 0, 5000000));
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(fieldValueFromText(FieldKind::Integer, 0, u""_s)));
    EXPECT_EQ(std::get<QString>(fieldValueFromText(FieldKind::Text, 0, u""_s)), QString());
    EXPECT_EQ(message([] { fieldValueFromText(FieldKind::Integer, 0, u"1x"_s); }),
              "'1x' is not a valid integer value");
    EXPECT_EQ(message([] { fieldValueFromText(FieldKind::Decimal, 2, u"abc"_s); }),
              "'abc' is not a valid floating point value");
    for (const QString& wrong :
         {u"31.02.2024"_s, u"01.01.2024 10:00:00.12345678"_s, u"01.01.2024 10:00:00.1x"_s})
        EXPECT_EQ(message([&] { fieldValueFromText(FieldKind::DateTime, 0, wrong); }),
                  "'" + wrong.toStdString() + "' is not a valid date and time");
}

} // namespace

namespace {

// Rows of a table without a key whose date-times have digits past the millisecond: each is
// found again by its own value, a datetime by its 1/300 s.
class DateTimeEditing : public Editing {
protected:
    void SetUp() override {
        run(u"CREATE DATABASE KUZ_ED_3"_s);
        run(u"USE KUZ_ED_3\r\n"
            u"CREATE TABLE W (H datetime2(7), D datetime, S nvarchar(20))\r\n"
            u"INSERT INTO W VALUES ('2024-01-01 10:00:00.1234567', '2024-01-01 10:00:00.007', "
            u"N'a'), ('2024-01-01 10:00:00.1234568', '2024-01-01 10:00:00.007', N'b')"_s);
    }
    void TearDown() override {
        editor.cancel();
        q1.close();
        run(u"USE master\r\nDROP DATABASE KUZ_ED_3"_s);
    }
    // Rows are ordered by S; the column values are joined with "|".
    QStringList rows() {
        Query q(connection, u"ADOQuery9"_s);
        q.setSql(u"SELECT H, D, S FROM W ORDER BY S"_s);
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out.append(q.asText(0, q.position()) + u'|' + q.asText(1, q.position()) + u'|' +
                       q.asText(2, q.position()));
        return out;
    }
    ResultEditor editor{q1, connection};
};

// Row 0 is found by its exact H and renamed "bir", which now sorts after "b". Row 1's H is
// replaced with a seven-digit value and written whole. Posting row 1 again shows its WHERE now
// uses the new H.
TEST_F(DateTimeEditing, ARowIsFoundAgainByItsDateTimesTo100Nanoseconds) {
    q1.setSql(u"SELECT * FROM W ORDER BY S"_s);
    q1.open();
    ASSERT_TRUE(editor.editable()) << editor.readOnlyReason().toStdString();
    editor.setText(0, 2, u"bir"_s);
    editor.post();
    // A date-time typed with seven digits is written with them.
    editor.setText(1, 0, u"02.01.2024 11:00:00.7654321"_s);
    editor.post();
    EXPECT_EQ(rows(), (QStringList{u"2024-01-02T11:00:00.7654321|2024-01-01T10:00:00.007|b"_s,
                                   u"2024-01-01T10:00:00.1234567|2024-01-01T10:00:00.007|bir"_s}));
    // The row just written is found by its new value.
    editor.setText(1, 2, u"iki"_s);
    EXPECT_NO_THROW(editor.post());
}

} // namespace
