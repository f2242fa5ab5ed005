// The data layer's query objects against the stand-in, through FreeTDS.
#include "Connection.h"
#include "DbError.h"
#include "Query.h"
#include "TextPieces.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

using namespace kuz;
using kuz::test::StandinServer;
using kuz::test::WithSharedStandin;

class QueryTest : public WithSharedStandin<testing::Test> {
protected:
    QueryTest() {
        connection.setConnectionString(
            QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=") +
            QString::fromLatin1(StandinServer::password) + QStringLiteral(";Data Source=") +
            QString::fromStdString(server().address()));
        connection.setAfterConnect([this] { ++connects; });
    }

    static std::string message(const std::function<void()>& f) {
        try {
            f();
        } catch (const DbError& e) {
            return e.what();
        }
        return "no error";
    }

    Connection connection;
    int connects = 0;
    Query q1{connection, QStringLiteral("ADOQuery1")};
};

TEST_F(QueryTest, TheTextGoesAsOneBatchWithCrLfLineBreaks) {
    const struct {
        QString text, sent;
    } cases[] = {
        {u"SELECT 1\nSELECT 2\rSELECT 3\r\n"_s, u"SELECT 1\r\nSELECT 2\r\nSELECT 3\r\n"_s},
        {u"GO"_s, u"GO\r\n"_s},
        {QString(), QString()},
        // LF CR is two line breaks; empty lines are kept, but for the one after a last break.
        {u"A\n\rB"_s, u"A\r\n\r\nB\r\n"_s},
        {u"A\r\n\r\n"_s, u"A\r\n\r\n"_s},
        {u"\n"_s, u"\r\n"_s},
        {u"\r\r\nA"_s, u"\r\n\r\nA\r\n"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        q1.setSql(c.text);
        EXPECT_EQ(q1.commandText(), c.sent);
    }
}

TEST_F(QueryTest, AClosedConnectionIsOpenedByTheFirstQuery) {
    EXPECT_FALSE(connection.isOpen());
    q1.setSql(QStringLiteral("USE KUZ_MASTER"));
    q1.execute();
    EXPECT_TRUE(connection.isOpen());
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(connection.currentDatabase(), QStringLiteral("KUZ_MASTER"));
    EXPECT_EQ(server().batches().back(), "master\tUSE KUZ_MASTER\\r\\n");
}

TEST_F(QueryTest, TheDataLayersOwnMessagesCarryTheObjectsName) {
    q1.setSql(QString());
    EXPECT_EQ(message([&] { q1.execute(); }), "ADOQuery1: Missing SQL property");
    EXPECT_FALSE(connection.isOpen()); // refused before anything was sent
    // The driver would send a text only up to a zero character: none of it goes.
    q1.setSql(QStringLiteral("UPDATE T SET A = 1\r\nDELETE FROM T") + QChar(0) +
              QStringLiteral(" WHERE 1 = 0"));
    EXPECT_EQ(message([&] { q1.execute(); }),
              "ADOQuery1: The text holds a zero character on line 2: nothing of it was sent");
    EXPECT_FALSE(connection.isOpen());
    q1.setSql(QStringLiteral("USE KUZ_MASTER"));
    EXPECT_EQ(message([&] { q1.open(); }), "ADOQuery1: CommandText does not return a result set");
    Query q3(connection, QStringLiteral("ADOQuery3"));
    EXPECT_EQ(message([&] { q3.asText(QStringLiteral("name")); }),
              "ADOQuery3: Field 'name' not found");
    // The server's errors come with its own text.
    q1.setSql(QStringLiteral("SELECT * FROM YOKTABLO"));
    EXPECT_EQ(message([&] { q1.execute(); }), "Invalid object name 'YOKTABLO'.");
    // An error of a later statement of the batch is not lost.
    q1.setSql(QStringLiteral("SELECT 1\r\nUSE KUZ_YOK_1"));
    EXPECT_EQ(message([&] { q1.execute(); }),
              "Database 'KUZ_YOK_1' does not exist. Make sure that the name is entered correctly.");
}

TEST_F(QueryTest, OpenTakesTheFirstResultWithColumnsAndAssigningCloses) {
    q1.setSql(QStringLiteral("CREATE DATABASE KUZ_Q_1"));
    q1.execute();
    q1.setSql(
        QStringLiteral("USE KUZ_Q_1\r\nCREATE TABLE T (A int, B nvarchar(20), D decimal(28,9), "
                       "F float, W datetime)\r\n"
                       "INSERT INTO T VALUES (1, N'Şirket ğüı', 12345678.123456789, 0.2, "
                       "'2021-03-15 00:00:00')\r\n"
                       "INSERT INTO T VALUES (2, NULL, NULL, NULL, NULL)"));
    q1.execute();
    q1.setSql(QStringLiteral("UPDATE T SET A = A + 10\r\nSELECT A, B, D, F, W FROM T ORDER BY A\r\n"
                             "SELECT 'later'"));
    q1.open();
    ASSERT_TRUE(q1.isOpen());
    EXPECT_EQ(q1.recordCount(), 2);
    EXPECT_EQ(q1.fieldCount(), 5);
    EXPECT_EQ(q1.asInt(QStringLiteral("a")), 11);
    EXPECT_EQ(q1.asText(QStringLiteral("B")), QStringLiteral("Şirket ğüı"));
    EXPECT_EQ(q1.fieldKind(2), FieldKind::Decimal);
    // All 17 significant digits arrive, as the server keeps them.
    EXPECT_EQ(q1.asDecimal(QStringLiteral("D")).toString(), QStringLiteral("12345678.123456789"));
    EXPECT_DOUBLE_EQ(q1.asDouble(QStringLiteral("F")), 0.2);
    EXPECT_EQ(q1.asDateTime(QStringLiteral("W")).date(), QDate(2021, 3, 15));
    q1.next();
    EXPECT_TRUE(q1.isNull(QStringLiteral("B")));
    EXPECT_TRUE(q1.isNull(QStringLiteral("D")));
    EXPECT_FALSE(q1.asDateTime(QStringLiteral("W")).isValid());
    q1.next();
    EXPECT_TRUE(q1.eof());

    // The same text again closes the query and runs the batch again: fresh rows.
    q1.setSql(q1.sql());
    EXPECT_FALSE(q1.isOpen());
    q1.open();
    q1.first();
    EXPECT_EQ(q1.asInt(QStringLiteral("A")), 21);
    q1.setSql(QStringLiteral("USE master\r\nDROP DATABASE KUZ_Q_1"));
    q1.execute();
}

// A script sent batch by batch shows one batch's rows: a batch without any is no failure there,
// and the rows taken over stay while the next batches run through the other query.
TEST_F(QueryTest, ABatchWithoutRowsIsNoFailureAndARowSetCanBeHandedOver) {
    Query shown(connection, QStringLiteral("ADOQuery1"));
    int changes = 0;
    QObject::connect(&shown.notifier(), &QueryNotifier::changed, [&] { ++changes; });
    q1.setSql(QStringLiteral("SELECT 7 AS N, N'yedi' AS T"));
    ASSERT_TRUE(q1.openIfResult());
    shown.takeResult(q1);
    EXPECT_FALSE(q1.isOpen());
    EXPECT_EQ(q1.recordCount(), 0);
    ASSERT_TRUE(shown.isOpen());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shown.sql(), QStringLiteral("SELECT 7 AS N, N'yedi' AS T"));
    EXPECT_EQ(shown.recordCount(), 1);
    EXPECT_EQ(shown.asInt(QStringLiteral("N")), 7);
    EXPECT_EQ(shown.asText(QStringLiteral("T")), QStringLiteral("yedi"));

    q1.setSql(QStringLiteral("USE KUZ_MASTER"));
    EXPECT_FALSE(q1.openIfResult());
    EXPECT_FALSE(q1.isOpen());
    EXPECT_EQ(connection.currentDatabase(), QStringLiteral("KUZ_MASTER")); // it ran
    EXPECT_EQ(shown.asInt(QStringLiteral("N")), 7);
    EXPECT_EQ(message([&] { q1.open(); }), "ADOQuery1: CommandText does not return a result set");
    EXPECT_EQ(message([&] { throw shown.noResultSet(); }),
              "ADOQuery1: CommandText does not return a result set");
}

// execute with a receiver: the first result's rows one by one, each value in its kind, and every
// statement after it run (its changes and its errors are not lost).
TEST_F(QueryTest, ExecuteHandsTheFirstResultsRowsOverAsTheyCome) {
    struct Received : RowReceiver {
        QStringList names;
        std::vector<std::vector<FieldValue>> rows;
        void columns(const std::vector<ResultColumn>& columns) override {
            for (const ResultColumn& c : columns)
                names << c.name;
        }
        void row(const std::vector<FieldValue>& values) override { rows.push_back(values); }
    };
    q1.setSql(QStringLiteral("CREATE DATABASE KUZ_Q_2"));
    q1.execute();
    q1.setSql(QStringLiteral("USE KUZ_Q_2\r\nCREATE TABLE T (A int, B nvarchar(20), D "
                             "decimal(18,2), W datetime)\r\n"
                             "INSERT INTO T VALUES (1, N'Şirket', 12.50, '2021-03-15 10:30:00')\r\n"
                             "INSERT INTO T VALUES (2, NULL, NULL, NULL)"));
    q1.execute();

    Received received;
    q1.setSql(QStringLiteral("UPDATE T SET A = A + 10\r\nSELECT A, B, D, W FROM T ORDER BY A\r\n"
                             "SELECT 'later'\r\nUPDATE T SET A = A + 100"));
    q1.execute(received);
    EXPECT_EQ(received.names, (QStringList{u"A"_s, u"B"_s, u"D"_s, u"W"_s}));
    ASSERT_EQ(received.rows.size(), 2u);
    const std::vector<FieldValue> first = received.rows[0];
    EXPECT_EQ(std::get<std::int64_t>(first[0]), 11);
    EXPECT_EQ(std::get<QString>(first[1]), u"Şirket"_s);
    EXPECT_EQ(std::get<Decimal>(first[2]).toString(), u"12.50"_s);
    EXPECT_EQ(std::get<DateTime>(first[3]).toQDateTime(),
              utcDateTime(QDate(2021, 3, 15), QTime(10, 30)));
    for (size_t k = 1; k < 4; ++k)
        EXPECT_TRUE(std::holds_alternative<std::monostate>(received.rows[1][k])) << k;
    EXPECT_EQ(q1.rowsAffected(), 4); // both UPDATEs ran
    EXPECT_FALSE(q1.isOpen());

    // A batch without a result with columns hands nothing over; a later error still counts.
    Received none;
    q1.setSql(QStringLiteral("UPDATE T SET A = A"));
    q1.execute(none);
    EXPECT_TRUE(none.names.isEmpty());
    q1.setSql(QStringLiteral("SELECT A FROM T\r\nSELECT * FROM YOK"));
    Received before;
    EXPECT_EQ(message([&] { q1.execute(before); }), "Invalid object name 'YOK'.");
    EXPECT_EQ(before.rows.size(), 2u);
    q1.setSql(QStringLiteral("USE master\r\nDROP DATABASE KUZ_Q_2"));
    q1.execute();
}

// A result of fixed-size columns streams in blocks of rows; one with a column of no bounded size
// (nvarchar(max)) one row at a time. Either way every value is the one open() keeps, over more
// rows than a block holds, and an error in a later row fails the execute.
TEST_F(QueryTest, StreamedRowsEqualTheKeptOnesInBlocksOrOneByOne) {
    struct Texts : RowReceiver {
        std::vector<std::string> rows;
        void columns(const std::vector<ResultColumn>&) override {}
        void row(const std::vector<FieldValue>& values) override {
            std::string line;
            for (const FieldValue& v : values)
                line += text(v) + "|";
            rows.push_back(line);
        }
        static std::string text(const FieldValue& v) {
            if (const auto* i = std::get_if<std::int64_t>(&v))
                return std::to_string(*i);
            if (const auto* d = std::get_if<double>(&v)) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.17g", *d);
                return buffer;
            }
            if (const auto* d = std::get_if<Decimal>(&v))
                return d->toString().toStdString();
            if (const auto* w = std::get_if<DateTime>(&v))
                return w->toDisplayText().toStdString();
            if (const auto* s = std::get_if<QString>(&v))
                return "'" + s->toStdString() + "'";
            return "NULL";
        }
    };
    q1.setSql(QStringLiteral("CREATE DATABASE KUZ_Q_3"));
    q1.execute();
    QString fill = QStringLiteral("USE KUZ_Q_3\r\nCREATE TABLE D (K int)\r\nCREATE TABLE N (K int, "
                                  "W datetime, M nvarchar(max))\r\n");
    for (int k = 0; k < 10; ++k)
        fill += QStringLiteral("INSERT INTO D VALUES (%1)\r\n").arg(k);
    fill +=
        QStringLiteral("INSERT INTO N SELECT a.K * 100 + b.K * 10 + c.K, '2021-03-15 10:30:00', "
                       "N'uzun' FROM D a, D b, D c");
    q1.setSql(fill);
    q1.execute();

    const QString columns =
        QStringLiteral("SELECT K, N'kod-' + CAST(K AS nvarchar(10)) AS T, CAST(K AS "
                       "decimal(18,3)) / 7 AS D, CAST(K AS float) / 3 AS F, CASE WHEN K % 3 = 0 "
                       "THEN NULL ELSE W END AS W, CASE WHEN K % 4 = 0 THEN NULL ELSE N'ş' END "
                       "AS S");
    for (const QString& extra : {QString(), QStringLiteral(", M")}) {
        const QString statement = columns + extra + QStringLiteral(" FROM N ORDER BY K");
        Texts streamed;
        q1.setSql(statement);
        q1.execute(streamed);
        Query kept(connection, QStringLiteral("Kept"));
        kept.setSql(statement);
        kept.open();
        Texts keptRows;
        for (qsizetype r = 0; r < kept.recordCount(); ++r)
            keptRows.row(kept.rowValues(r));
        ASSERT_EQ(streamed.rows.size(), 1000u) << extra.toStdString();
        EXPECT_EQ(streamed.rows, keptRows.rows) << extra.toStdString();
    }

    Texts before;
    q1.setSql(QStringLiteral("SELECT K, 1 / (K - 700) AS X FROM N ORDER BY K"));
    EXPECT_EQ(message([&] { q1.execute(before); }), "Divide by zero error encountered.");
    EXPECT_LT(before.rows.size(), 1000u);
    q1.setSql(QStringLiteral("USE master\r\nDROP DATABASE KUZ_Q_3"));
    q1.execute();
}

TEST(Decimal, WritesItsDigitsExactly) {
    EXPECT_EQ((Decimal{1234567891, 9}.toString()), QStringLiteral("1.234567891"));
    EXPECT_EQ((Decimal{-5, 9}.toString()), QStringLiteral("-0.000000005"));
    EXPECT_EQ((Decimal{42, 0}.toString()), QStringLiteral("42"));
    EXPECT_DOUBLE_EQ((Decimal{123456789012, 4}.toDouble()), 12345678.9012);
    EXPECT_EQ((Decimal{123456789012, 4}.truncated()), 12345678);
    EXPECT_EQ((Decimal{-19, 1}.truncated()), -1);
}

namespace {

// Both ways of turning digits into a double: the one division (digits and power of ten exact)
// and the text route beyond it; either must give what strtod gives for the digits.
struct ToDoubleCase {
    const char* name;
    Decimal value;
};

void PrintTo(const ToDoubleCase& c, std::ostream* os) {
    *os << c.name;
}

const Int128 bigDigits = Int128{1234567890123456789} * 1000;

const ToDoubleCase toDoubleCases[] = {
    {"tenth", {1, 1}},
    {"negative_tenth", {-1, 1}},
    {"whole", {3, 0}},
    {"nine_places", {15000123456789, 9}},
    {"largest_exact_digits", {(Int128{1} << 53) - 1, 9}},
    {"first_inexact_digits", {Int128{1} << 53, 9}},
    {"negative_inexact_digits", {-(Int128{1} << 53) - 7, 4}},
    {"largest_exact_power", {7, 22}},
    {"first_inexact_power", {7, 23}},
    {"twenty_two_digits", {bigDigits, 9}},
    {"negative_twenty_two_digits", {-bigDigits, 12}},
    {"zero", {0, 9}},
};

} // namespace

class DecimalToDouble : public testing::TestWithParam<ToDoubleCase> {};

TEST_P(DecimalToDouble, IsTheDoubleNearestToItsDigits) {
    const Decimal& d = GetParam().value;
    const std::string digits = d.toString().toStdString();
    EXPECT_EQ(d.toDouble(), std::strtod(digits.c_str(), nullptr)) << digits;
}

INSTANTIATE_TEST_SUITE_P(Decimal, DecimalToDouble, testing::ValuesIn(toDoubleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Restores the process's time zone when it goes.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone)
        : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray old_;
    bool had_;
};

TEST_F(QueryTest, DateTimesComeBackAsTheServerHoldsThemWhateverTheLocalTimeZone) {
    // 02:30 on the last Sunday of March does not exist on a Berlin clock; the value must still
    // arrive as the server holds it.
    const TimeZoneScope berlin("Europe/Berlin");
    q1.setSql(QStringLiteral("CREATE DATABASE KUZ_Q_TZ"));
    q1.execute();
    q1.setSql(QStringLiteral("USE KUZ_Q_TZ\r\nCREATE TABLE T (W datetime)\r\n"
                             "INSERT INTO T VALUES ('2024-03-31 02:30:00')"));
    q1.execute();
    q1.setSql(QStringLiteral("SELECT W FROM T"));
    q1.open();
    const QDateTime when = q1.asDateTime(QStringLiteral("W"));
    EXPECT_EQ(when.date(), QDate(2024, 3, 31));
    EXPECT_EQ(when.time(), QTime(2, 30));
    EXPECT_EQ(q1.asText(QStringLiteral("W")), QStringLiteral("2024-03-31T02:30:00.000"));
    q1.setSql(QStringLiteral("USE master\r\nDROP DATABASE KUZ_Q_TZ"));
    q1.execute();
}

TEST_F(QueryTest, DeclaredFieldsAreBoundByNameWithTheirKindRules) {
    q1.setSql(QStringLiteral("CREATE DATABASE KUZ_Q_2"));
    q1.execute();
    q1.setSql(QStringLiteral("USE KUZ_Q_2\r\nCREATE TABLE T (I int, L bigint, D decimal(38,12), "
                             "F float, S nvarchar(10), W datetime, B bit)\r\n"
                             "INSERT INTO T VALUES (7, 8, 1.1234567895, 0.1, N'ğ', "
                             "'2024-12-31 00:00:00', 1)\r\n"
                             "INSERT INTO T VALUES (NULL, NULL, -2.0000000004, NULL, NULL, NULL, "
                             "NULL)"));
    q1.execute();
    Query q11(connection, QStringLiteral("ADOQuery11"));
    q11.setSql(QStringLiteral("SELECT * FROM T ORDER BY D DESC"));
    // Declared in another order than the columns; L and B have no declared field.
    q11.setFields({{QStringLiteral("S"), FieldKind::Text, 5},
                   {QStringLiteral("F"), FieldKind::Decimal, 28, 9},
                   {QStringLiteral("d"), FieldKind::Decimal, 28, 9},
                   {QStringLiteral("W"), FieldKind::DateTime},
                   {QStringLiteral("I"), FieldKind::Integer}});
    q11.open();
    ASSERT_EQ(q11.fieldCount(), 5);
    EXPECT_EQ(q11.fieldName(0), QStringLiteral("S"));
    EXPECT_EQ(q11.fieldName(2), QStringLiteral("d"));
    EXPECT_EQ(q11.asText(QStringLiteral("S")), QStringLiteral("ğ"));
    EXPECT_EQ(q11.asDecimal(1, 0).toString(), QStringLiteral("0.100000000"));
    // Kept to the declared nine places, rounded half away from zero.
    EXPECT_EQ(q11.asDecimal(2, 0).toString(), QStringLiteral("1.123456790"));
    EXPECT_EQ(q11.asInt(QStringLiteral("I")), 7);
    EXPECT_EQ(q11.asDateTime(QStringLiteral("W")).date(), QDate(2024, 12, 31));
    EXPECT_THROW(q11.fieldIndex(QStringLiteral("L")), DbError);
    EXPECT_EQ(q11.asDecimal(2, 1).toString(), QStringLiteral("-2.000000000"));
    EXPECT_TRUE(q11.isNull(0, 1));
    EXPECT_TRUE(q11.isNull(1, 1));
    EXPECT_TRUE(q11.isNull(4, 1));
    // A decimal column declared as a double: the double nearest to its digits.
    q11.setFields({{QStringLiteral("D"), FieldKind::Real}});
    q11.open();
    EXPECT_DOUBLE_EQ(q11.asDouble(0, 0), 1.1234567895);

    struct Case {
        FieldDef field;
        const char* message;
    };
    const Case refused[] = {
        {{QStringLiteral("YOK"), FieldKind::Text}, "ADOQuery11: Field 'YOK' not found"},
        {{QStringLiteral("i"), FieldKind::Integer}, "ADOQuery11: Duplicate field name 'i'"},
        {{QStringLiteral("L"), FieldKind::Integer},
         "ADOQuery11: Type mismatch for field 'L', expecting: Integer actual: Largeint"},
        {{QStringLiteral("I"), FieldKind::Real},
         "ADOQuery11: Type mismatch for field 'I', expecting: Float actual: Integer"},
        {{QStringLiteral("S"), FieldKind::Decimal, 28, 9},
         "ADOQuery11: Type mismatch for field 'S', expecting: BCD actual: WideString"},
        {{QStringLiteral("W"), FieldKind::Text},
         "ADOQuery11: Type mismatch for field 'W', expecting: WideString actual: DateTime"},
        {{QStringLiteral("B"), FieldKind::Integer},
         "ADOQuery11: Type mismatch for field 'B', expecting: Integer actual: Boolean"},
    };
    for (const Case& c : refused) {
        q11.setFields({{QStringLiteral("I"), FieldKind::Integer}, c.field});
        EXPECT_EQ(message([&] { q11.open(); }), c.message);
        EXPECT_FALSE(q11.isOpen());
    }
    q1.setSql(QStringLiteral("USE master\r\nDROP DATABASE KUZ_Q_2"));
    q1.execute();
}

// A driver's answers to SQLGetData for one text value, piece by piece, as readTextPieces sees
// them.
struct DriverAnswer {
    SQLRETURN rc;
    SQLLEN indicator; // bytes left, SQL_NO_TOTAL or SQL_NULL_DATA
    std::u16string piece;
};

struct PiecesCase {
    const char* name;
    std::vector<DriverAnswer> answers; // the last one is repeated for ever
    PiecesEnd end;
    std::u16string text;
    size_t calls;
};

class TextPieces : public testing::TestWithParam<PiecesCase> {};

TEST_P(TextPieces, ReadsUntilTheValueEndsAndNeverSpins) {
    const PiecesCase& c = GetParam();
    std::u16string out;
    char16_t buffer[4];
    size_t calls = 0;
    const PiecesEnd end =
        readTextPieces(out, buffer, std::size(buffer), [&](char16_t* b, SQLLEN, SQLLEN* length) {
            const DriverAnswer& a = c.answers[std::min(calls, c.answers.size() - 1)];
            ++calls;
            EXPECT_LE(calls, 100u) << "the read loop does not stop";
            if (calls > 100)
                throw DbError("spinning");
            std::copy(a.piece.begin(), a.piece.end(), b);
            b[a.piece.size()] = u'\0';
            *length = a.indicator;
            return a.rc;
        });
    EXPECT_EQ(end, c.end);
    if (c.end != PiecesEnd::Stalled) {
        EXPECT_EQ(out, c.text);
    }
    EXPECT_EQ(calls, c.calls);
}

// A binary value as hexadecimal digits: a buffer of three characters and a zero holds one
// byte's two digits, so each full piece is a digit short, and nothing else may come in.
TEST(TextPieces, AFullPieceOfHexDigitsEndsAtItsZero) {
    const std::u16string pieces[] = {u"0A", u"0B", u"0C"};
    std::u16string out;
    char16_t buffer[4];
    size_t call = 0;
    const PiecesEnd end = readTextPieces(
        out, buffer, std::size(buffer),
        [&](char16_t* b, SQLLEN, SQLLEN* length) {
            std::fill(b, b + 4, u'X');
            std::copy(pieces[call].begin(), pieces[call].end(), b);
            b[2] = u'\0';
            *length = static_cast<SQLLEN>((3 - call) * 4);
            return ++call == 3 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
        },
        true);
    EXPECT_EQ(end, PiecesEnd::Value);
    EXPECT_EQ(out, u"0A0B0C");
}

constexpr SQLRETURN more = SQL_SUCCESS_WITH_INFO;

INSTANTIATE_TEST_SUITE_P(
    DriverAnswers, TextPieces,
    testing::Values(
        PiecesCase{"ShortValue", {{SQL_SUCCESS, 4, u"ab"}}, PiecesEnd::Value, u"ab", 1},
        PiecesCase{"EmptyValue", {{SQL_SUCCESS, 0, u""}}, PiecesEnd::Value, u"", 1},
        PiecesCase{"Null", {{SQL_SUCCESS, SQL_NULL_DATA, u""}}, PiecesEnd::Null, u"", 1},
        // Seven characters through a buffer of three and a terminating zero.
        PiecesCase{"InPieces",
                   {{more, 14, u"abc"}, {more, 8, u"def"}, {SQL_SUCCESS, 2, u"g"}},
                   PiecesEnd::Value,
                   u"abcdefg",
                   3},
        PiecesCase{"InPiecesOfUnknownLength",
                   {{more, SQL_NO_TOTAL, u"abc"}, {SQL_SUCCESS, SQL_NO_TOTAL, u"de"}},
                   PiecesEnd::Value,
                   u"abcde",
                   2},
        PiecesCase{"EndedByNoData",
                   {{more, SQL_NO_TOTAL, u"abc"}, {SQL_NO_DATA, 0, u""}},
                   PiecesEnd::Value,
                   u"abc",
                   2},
        // FreeTDS on a sql_variant holding an int: "01004 String data, right truncated" with
        // the whole value, on every call.
        PiecesCase{
            "TruncationWarningOnAValueThatFits", {{more, 2, u"3"}}, PiecesEnd::Value, u"3", 1},
        // The same on a value longer than the buffer: no call brings more.
        PiecesCase{"NoProgress", {{more, 22, u"123"}}, PiecesEnd::Stalled, u"", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// SERVERPROPERTY answers with sql_variants: each is read as the value it holds.
TEST_F(QueryTest, ASqlVariantIsReadAsTheValueItHolds) {
    q1.setSql(
        QStringLiteral("SELECT SERVERPROPERTY('EngineEdition') AS E, "
                       "SERVERPROPERTY('ProductVersion') AS V, "
                       "SERVERPROPERTY('Nothing') AS N, CAST(12345678901 AS sql_variant) AS B, "
                       "CAST(1.5 AS sql_variant) AS F"));
    q1.open();
    EXPECT_EQ(q1.asText(QStringLiteral("E")), QStringLiteral("3"));
    EXPECT_EQ(q1.asInt(QStringLiteral("E")), 3);
    EXPECT_EQ(q1.asText(QStringLiteral("V")), QStringLiteral("16.0.1000.6"));
    EXPECT_TRUE(q1.isNull(QStringLiteral("N")));
    EXPECT_EQ(q1.asText(QStringLiteral("B")), QStringLiteral("12345678901"));
    EXPECT_EQ(q1.asText(QStringLiteral("F")), QStringLiteral("1.5"));
}

// Each type of a real server, read back from a table and shown as a person reads it.
TEST_F(QueryTest, EveryTypeIsShownAsARealServerSendsIt) {
    const QString xml = QStringLiteral("<a>") + QString(1 << 20, u'ğ') + QStringLiteral("</a>");
    q1.setSql(QStringLiteral("CREATE DATABASE KUZ_Q_TYPES"));
    q1.execute();
    q1.setSql(
        QStringLiteral(
            "USE KUZ_Q_TYPES\r\n"
            "CREATE TABLE T (A bit, B tinyint, C smallint, D bigint, E money, F date, G time, "
            "H datetime2(7), I datetimeoffset, J uniqueidentifier, K varbinary(4), L "
            "nvarchar(max), "
            "M xml, N sql_variant, O float, P real, Q decimal(28,9), R decimal(28,9), S datetime, "
            "U datetime, V datetime2(7))\r\n"
            "INSERT INTO T VALUES (1, 255, -32768, -9000000000000000000, 1234567.8912, "
            "'2024-02-29', '23:59:59.1234567', '2024-02-29 10:30:00.1234567', "
            "'2024-02-29 10:30:00.1234567 +03:00', '6F9619FF-8B86-D011-B42D-00C04FC964FF', "
            "x'00FF10AB', N'uzun metin ğüşiöç', N'") +
        xml +
        QStringLiteral("', 42, 0.1, 0.1, 32375, "
                       "0.333333, '2024-01-01 10:00:00.007', '2024-01-01 00:00:00', "
                       "'2024-01-01 10:00:00.5')"));
    q1.execute();
    q1.setSql(QStringLiteral("SELECT * FROM T"));
    q1.open();
    const struct {
        const char* field;
        const char* shown;
    } cases[] = {
        {"A", "1"},
        {"B", "255"},
        {"C", "-32768"},
        {"D", "-9000000000000000000"},
        {"E", "1234567.8912"},
        {"F", "29.02.2024"},
        {"G", "23:59:59.1234567"},
        {"H", "29.02.2024 10:30:00.1234567"},
        {"I", "2024-02-29 10:30:00.1234567 +03:00"},
        {"J", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"K", "0x00FF10AB"},
        {"L", "uzun metin ğüşiöç"},
        {"N", "42"},
        {"O", "0.1"},
        {"P", "0.1"},
        {"Q", "32375"},
        {"R", "0.333333"},
        {"S", "01.01.2024 10:00:00.007"},
        {"U", "01.01.2024"},
        {"V", "01.01.2024 10:00:00.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(q1.displayText(q1.fieldIndex(QString::fromLatin1(c.field)), 0).toStdString(),
                  c.shown);
    }
    // The values themselves stay exact.
    EXPECT_EQ(q1.asText(QStringLiteral("M")), xml);
    EXPECT_EQ(q1.asDouble(QStringLiteral("O")), 0.1);
    EXPECT_EQ(q1.asDecimal(QStringLiteral("Q")).toString(), QStringLiteral("32375.000000000"));
    EXPECT_EQ(q1.asText(QStringLiteral("H")), QStringLiteral("2024-02-29T10:30:00.1234567"));
    EXPECT_EQ(q1.asText(QStringLiteral("S")), QStringLiteral("2024-01-01T10:00:00.007"));
    EXPECT_EQ(q1.asDateTime(QStringLiteral("H")).time(), QTime(10, 30, 0, 123));
    q1.setSql(QStringLiteral("USE master\r\nDROP DATABASE KUZ_Q_TYPES"));
    q1.execute();
}

// Cancels from another thread land at every moment of a statement's life: while its text is
// still being written to the connection (a long text takes many packets), while it waits for
// the answer, while the answer is read, while a failure's diagnostics are read, and between
// statements. None may break the driver's writing of a request (it aborted the process inside
// the driver) or its reading of diagnostics (a crash in SQLGetDiagRec), nor leave the
// connection's reading to two threads (a hang, or a broken connection); each statement either
// ends or fails, and every connection goes on working afterwards.
TEST_F(QueryTest, CancelsAtEveryMomentLeaveEveryConnectionWorking) {
    constexpr int connections = 4;
    // A text of many packets, one of a single packet, and one that fails.
    const QString texts[] = {QStringLiteral("SELECT 1 AS n"),
                             QStringLiteral("SELECT 1 AS n -- ") + QString(30000, u'x'),
                             QStringLiteral("SELECT 1 / 0 AS n")};
    std::vector<std::unique_ptr<Connection>> links;
    std::vector<std::unique_ptr<Query>> queries;
    for (int i = 0; i < connections; ++i) {
        links.push_back(std::make_unique<Connection>());
        links.back()->setConnectionString(connection.connectionString());
        queries.push_back(std::make_unique<Query>(*links.back(), QStringLiteral("ADOQuery1")));
    }
    std::atomic<bool> done = false;
    std::atomic<int> ended = 0, failed = 0;
    std::mutex seen;
    std::set<std::string> messages;
    std::vector<std::jthread> runners;
    for (int i = 0; i < connections; ++i)
        runners.emplace_back([&, i] {
            Query& q = *queries[static_cast<size_t>(i)];
            for (int n = 0; n < 300; ++n) {
                q.setSql(texts[n % 3]);
                try {
                    q.execute();
                    ++ended;
                } catch (const DbError& e) {
                    ++failed;
                    std::lock_guard lock(seen);
                    messages.insert(e.what());
                }
            }
        });
    std::jthread canceller([&] {
        for (unsigned n = 0; !done; ++n) {
            queries[n % connections]->cancel();
            std::this_thread::sleep_for(std::chrono::microseconds(n % 7 * 20));
        }
    });
    for (std::jthread& r : runners)
        r.join();
    done = true;
    canceller.join();
    EXPECT_EQ(ended + failed, connections * 300);
    EXPECT_GT(failed, 0) << "no cancel reached a statement";
    // A statement failed for its own reason or for the cancel, never for a broken connection.
    const std::set<std::string> expected = {"Divide by zero error encountered.",
                                            "Operation was cancelled",
                                            "The statement was cancelled"};
    for (const std::string& m : messages)
        EXPECT_TRUE(expected.contains(m)) << m;
    for (int i = 0; i < connections; ++i) {
        Query& q = *queries[static_cast<size_t>(i)];
        q.setSql(QStringLiteral("SELECT 2 AS n"));
        ASSERT_NO_THROW(q.open()) << "connection " << i;
        EXPECT_EQ(q.asInt(QStringLiteral("n")), 2);
    }
}
