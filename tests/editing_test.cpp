// Writing a result's rows back to their table: the statements, the parameters that carry the
// values, and the editor that decides what may be written, against the stand-in.
#include "Connection.h"
#include "DbError.h"
#include "ParameterizedCommand.h"
#include "Query.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

using namespace kuz;
using kuz::test::StandinServer;
using kuz::test::WithSharedStandin;

namespace {

class Editing : public WithSharedStandin<testing::Test> {
protected:
    Editing() {
        connection.setConnectionString(u"Provider=SQLOLEDB.1;User ID=sa;Password="_qs +
                                       QString::fromLatin1(StandinServer::password) +
                                       u";Data Source="_qs +
                                       QString::fromStdString(server().address()));
    }

    void run(const QString& sql) {
        Query q(connection, u"ADOQuery9"_qs);
        q.setSql(sql);
        q.execute();
    }

    static std::string message(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }

    Connection connection;
    Query q1{connection, u"ADOQuery1"_qs};
};

QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::UTC);
}

TEST_F(Editing, ParametersOfEveryKindReachTheServerAndFindTheirRow) {
    run(u"CREATE DATABASE KUZ_ED_1\r\nUSE KUZ_ED_1\r\n"
        u"CREATE TABLE T (I int, D decimal(28,9), F float, W datetime, S nvarchar(40))\r\n"
        u"INSERT INTO T VALUES (1, 15000.123456789, 0.1, '2024-03-31 02:30:00', N'bir')"_qs);
    const std::vector<Parameter> where = {
        {FieldKind::Integer, std::int64_t{1}},
        {FieldKind::Decimal, Decimal{15000123456789, 9}},
        {FieldKind::Real, 0.1},
        {FieldKind::DateTime, at(2024, 3, 31, 2, 30)},
        {FieldKind::Text, u"bir"_qs},
    };
    std::vector<Parameter> all = {{FieldKind::Text, u"Şirket 'ğüİ'"_qs},
                                  {FieldKind::Decimal, Decimal{-5, 2}}};
    all.insert(all.end(), where.begin(), where.end());
    EXPECT_EQ(executeWithParameters(connection,
                                    u"UPDATE T SET S = ?, D = ? WHERE I = ? AND D = ? AND F = ? "
                                    u"AND W = ? AND S = ?"_qs,
                                    all),
              1);
    q1.setSql(u"SELECT S, D FROM T"_qs);
    q1.open();
    EXPECT_EQ(q1.asText(u"S"_qs), u"Şirket 'ğüİ'"_qs);
    EXPECT_EQ(q1.asDecimal(u"D"_qs).toString(), u"-0.050000000"_qs);

    // NULLs of each kind, and a row that is not there.
    const std::vector<Parameter> nulls = {
        {FieldKind::Integer, std::monostate{}}, {FieldKind::Decimal, std::monostate{}},
        {FieldKind::Real, std::monostate{}},    {FieldKind::DateTime, std::monostate{}},
        {FieldKind::Text, std::monostate{}},
    };
    EXPECT_EQ(executeWithParameters(connection, u"INSERT INTO T VALUES (?, ?, ?, ?, ?)"_qs, nulls),
              1);
    EXPECT_EQ(executeWithParameters(connection, u"DELETE FROM T WHERE I = ?"_qs,
                                    {{FieldKind::Integer, std::int64_t{99}}}),
              0);
    q1.setSql(u"SELECT COUNT(*) AS N FROM T WHERE I IS NULL AND S IS NULL AND W IS NULL"_qs);
    q1.open();
    EXPECT_EQ(q1.asInt(u"N"_qs), 1);
    run(u"USE master\r\nDROP DATABASE KUZ_ED_1"_qs);
}

TEST_F(Editing, AServerErrorInAParameterizedStatementIsTheServersText) {
    EXPECT_EQ(message([&] {
                  executeWithParameters(connection, u"UPDATE NoSuchTable SET A = ?"_qs,
                                        {{FieldKind::Integer, std::int64_t{1}}});
              }),
              "Invalid object name 'NoSuchTable'.");
}

} // namespace
