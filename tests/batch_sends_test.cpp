// A script of GO batches as the window sends it, without a window or a server.
#include "BatchSends.h"
#include "DbError.h"
#include "ScriptBatches.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

using namespace kuz;

namespace {

template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

} // namespace

TEST(GoBatches, AScriptWithoutAGoLineIsSentWhole) {
    for (const QString& script : {u"UPDATE T SET A = 1\r\nSELECT 2"_s, u"/*\r\nGO\r\n*/ SELECT 1"_s,
                                  u"SELECT 'a\r\nGO\r\n'"_s, QString(), u"  \r\n"_s})
        EXPECT_EQ(goBatches(script), std::nullopt) << script.toStdString();
}

TEST(GoBatches, AScriptWithGoLinesIsSplitAsKuzbatchSplitsIt) {
    const QString script = u"INSERT T VALUES (1)\r\nGO 3\r\nSELECT 2\r\ngo\r\n"_s;
    EXPECT_EQ(goBatches(script), splitScriptBatches(script));
    EXPECT_EQ(goBatches(script),
              (std::vector<ScriptBatch>{{u"INSERT T VALUES (1)"_s, 1, 3}, {u"SELECT 2"_s, 3, 1}}));
}

TEST(GoBatches, NothingIsSentOfAScriptWithAnUnreadableGoLineOrOnlyGoLines) {
    const struct {
        QString script;
        QString message;
    } cases[] = {
        {u"SELECT 1\r\nGO 0"_s, u"The script, line 2: GO takes a count from 1 to 1000000, not 0: "
                                u"nothing of it was sent"_s},
        {u"GO\r\n\r\n  go 2\r\n"_s, u"The script holds only GO lines: nothing of it was sent"_s},
    };
    for (const auto& c : cases) {
        try {
            goBatches(c.script);
            ADD_FAILURE() << c.script.toStdString();
        } catch (const ScriptBatchError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
    }
}

namespace {

// The connection as the sends see it: records every text, fails the send it is told to, and
// counts the transactions the texts open (BEGIN TRAN) and end (COMMIT).
struct FakeConnection {
    QString failOn;   // the batch text that fails
    int failTime = 1; // at its nth send
    std::optional<DbError> error;
    QString loseAnswerAfter; // the batch after whose send the transaction check is lost
    QStringList sent;
    int open = 0;

    std::int64_t send(const QString& text) {
        sent << text;
        if (text == failOn && sent.count(text) == failTime)
            throw *error;
        if (text.startsWith(u"BEGIN TRAN"))
            ++open;
        if (text.startsWith(u"COMMIT"))
            open = 0;
        return 1;
    }
    int openTransactions() {
        sent << u"@@TRANCOUNT"_s;
        if (!loseAnswerAfter.isEmpty() && sent.size() > 1 &&
            sent[sent.size() - 2] == loseAnswerAfter)
            throw DbError("Communication link failure", "08S01");
        return open;
    }
};

const QString b1 = u"UPDATE A SET X = 1"_s;
const QString b2 = u"UPDATE B SET X = 1\nUPDATE C SET X = 1"_s;
const QString b3 = u"SELECT 3"_s;
const QString threeBatches = b1 + u"\nGO\n"_s + b2 + u"\nGO\n"_s + b3;

const DbError unknown("Invalid object name 'A'.", "42S02", 208);

} // namespace

// ExecSQL and Open tell a failure as the batch run does, and stop at it.
TEST(BatchSends, WithoutAnAccountAFailureNamesItsBatchAndTheRestIsNotSent) {
    FakeConnection server;
    server.failOn = b2;
    server.error = unknown;
    try {
        sendBatches(
            *goBatches(threeBatches), [] { return u"KUZ_B_2026"_s; },
            [&](const QString& text) { return server.send(text); });
        ADD_FAILURE() << "the script went through";
    } catch (const DbError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  u"Invalid object name 'A'. (batch 2, lines 3 to 4)"_s);
        EXPECT_EQ(e.nativeError, 208);
    }
    EXPECT_EQ(server.sent, (QStringList{b1, b2}));
}
