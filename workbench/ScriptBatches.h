#pragma once

#include <QString>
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

} // namespace kuz
