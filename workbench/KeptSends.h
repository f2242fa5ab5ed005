#pragma once

#include "DatabaseResult.h"
#include "DbError.h"
#include "ScriptBatches.h"

#include <QString>
#include <functional>
#include <vector>

namespace kuz {

// What of a script's sends in one database is known kept, when the script runs without a
// transaction of the program's own: a send's work is kept once it ends with no transaction
// open. Kept in the database's result (resumeAt, partlyRun), so that kuzbatch's lines, its
// resume and the window's account say the same of it, and no kept send is sent twice.
class KeptSends {
public:
    // The script is sent from start on (an earlier run kept what came before).
    KeptSends(const std::vector<ScriptBatch>& batches, DatabaseResult& result,
              ScriptPoint start = {});

    // Before the first send: nothing of this run is known kept.
    void begin() { result_.resumeAt = start_; }
    // The send went through and left no transaction open: a run goes on after it.
    void keep(ScriptPoint send) { result_.resumeAt = sendAfter(batches_, send); }

    // After the send failed has failed: whether something of the sends from the first one
    // not known kept up to it may have been kept. If so, the result says which may have
    // partly run, a resume goes on after it, and the text to add to the failure is returned.
    // checkConnection asks the server something and throws when it does not answer.
    QString judgeFailure(const DbError& error, ScriptPoint failed,
                         const std::function<void()>& checkConnection);
    // The script may have partly run from the first send not known kept up to failed, which
    // a resume never sends again; it goes on after failed.
    void markPartlyRun(ScriptPoint failed);
    // After the script, or its failure: where a resume would start, or nothing for the whole
    // script.
    void end(bool failed);

private:
    const std::vector<ScriptBatch>& batches_;
    DatabaseResult& result_;
    ScriptPoint start_;
};

} // namespace kuz
