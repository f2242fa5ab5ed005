#include "KeptSends.h"

#include "BatchFailure.h"

namespace kuz {

KeptSends::KeptSends(const std::vector<ScriptBatch>& batches, DatabaseResult& result,
                     ScriptPoint start)
    : batches_(batches), result_(result), start_(start) {}

QString KeptSends::judgeFailure(const DbError& error, ScriptPoint failed,
                                const std::function<void()>& checkConnection) {
    const ScriptPoint first = result_.resumeAt.value_or(start_); // the first not known kept
    const ScriptBatch& batch = batches_[static_cast<size_t>(failed.batch - 1)];
    const bool sameSend = first == failed;
    if (sameSend && !error.connectionLost() && failedOnTheFirstStatement(batch.text, error))
        return {}; // nothing of it ran: sending it again is safe
    if (!error.connectionLost()) {
        // Everything since the first send not known kept was inside a transaction opened by
        // that send's first statement, and never committed: once rolled back (by the error, or
        // by the database run, which rolls back what a failed script leaves open), none of it is
        // kept. No COMMIT or ROLLBACK of the script may have ended it on the way.
        bool inside = opensATransactionFirst(batches_[static_cast<size_t>(first.batch - 1)].text);
        // Nor may a procedure or other text it runs (whose COMMIT the text does not show).
        for (int b = first.batch; inside && b <= failed.batch; ++b)
            inside = !mayEndATransaction(batches_[static_cast<size_t>(b - 1)].text) &&
                     !mayRunOtherText(batches_[static_cast<size_t>(b - 1)].text);
        if (inside) {
            try {
                checkConnection(); // the connection still answers: it is rolled back now
                return {};
            } catch (const std::exception&) {
                // Unsure: as below.
            }
        }
    }
    markPartlyRun(failed);
    const bool several = batches_.size() > 1 || batch.repeat > 1;
    const auto name = [&](ScriptPoint p) {
        const ScriptBatch& b = batches_[static_cast<size_t>(p.batch - 1)];
        return b.repeat > 1 ? QStringLiteral("batch %1 (time %2 of %3)")
                                  .arg(p.batch)
                                  .arg(p.repeat)
                                  .arg(b.repeat)
                            : QStringLiteral("batch %1").arg(p.batch);
    };
    const QString what = !several   ? QStringLiteral("the script")
                         : sameSend ? name(failed)
                                    : QStringLiteral("%1 to %2").arg(name(first), name(failed));
    if (error.connectionLost())
        return {}; // its text says the script may have partly run already
    if (error.line > 0)
        return QStringLiteral("; %1 may have partly run: it failed at line %2, after statements "
                              "before that line may have been kept")
            .arg(what)
            .arg(batch.firstLine + error.line - 1);
    return QStringLiteral("; %1 may have partly run: statements of it may have been kept")
        .arg(what);
}

void KeptSends::markPartlyRun(ScriptPoint failed) {
    result_.partlyRun = result_.resumeAt.value_or(start_); // the first not known kept
    const ScriptPoint next = sendAfter(batches_, failed);
    if (static_cast<size_t>(next.batch) <= batches_.size())
        result_.resumeAt = next;
    else
        result_.resumeAt.reset(); // nothing of the script is left to send
}

void KeptSends::end(bool failed) {
    if (result_.partlyRun)
        return; // a resume goes on after what may have partly run, or there is nothing left
    const bool all =
        result_.resumeAt && static_cast<size_t>(result_.resumeAt->batch) > batches_.size();
    if (all && failed) // a USE in the last batch: a resume sends it again, not the whole script
        result_.resumeAt = ScriptPoint{static_cast<int>(batches_.size()), batches_.back().repeat};
    else if (all)
        result_.resumeAt.reset();
    if (result_.resumeAt == start_)
        result_.resumeAt.reset(); // nothing was kept: the script starts as it did
}

} // namespace kuz
