#pragma once

#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kuz {

// One batch of a script file: the text between two GO lines, sent to the server on its own.
struct ScriptBatch {
    QString text;      // its lines, as in the file, without the GO line that ends it
    int firstLine = 1; // the line of the file it starts on, counted from 1
    int repeat = 1;    // "GO 3" sends it three times

    bool operator==(const ScriptBatch&) const = default;
};

// Where a database's script starts: a batch (counted from 1) and, for a batch sent several
// times ("GO 3"), the time it is sent (from 1). A resume starts after what was kept.
struct ScriptPoint {
    int batch = 1;
    int repeat = 1;

    bool isStart() const { return batch == 1 && repeat == 1; }
    // "3", or "3:2" for the second time of batch 3, as --from-batch takes it.
    QString text() const;
    bool operator==(const ScriptPoint&) const = default;
};

// A GO line the splitter cannot read, with the line it is on.
class ScriptBatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The batches of a script, split as the usual SQL Server command-line tools split them: a
// line holding only GO (any letter case, blanks around it, an optional count "GO 3" and an
// optional "--" comment after it) ends a batch. A GO inside a block comment, a string or a
// quoted name that spans lines is part of the text, since splitting there would cut a
// statement in two. Batches holding only blanks are left out. Throws ScriptBatchError for a
// count of 0 or one too large.
std::vector<ScriptBatch> splitScriptBatches(const QString& script);

// The batches the window sends for a script that holds a GO line; nothing for a script without
// one, which is sent whole as it stands, as it always was. Throws ScriptBatchError as
// splitScriptBatches does, and for a script of GO lines and blanks alone.
std::optional<std::vector<ScriptBatch>> goBatches(const QString& script);

// The send after the one given: the next time of a repeated batch, or the next batch's first.
ScriptPoint sendAfter(const std::vector<ScriptBatch>& batches, ScriptPoint send);

} // namespace kuz
