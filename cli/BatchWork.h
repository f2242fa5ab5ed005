#pragma once

#include "BatchOptions.h"
#include "ScriptBatches.h"

#include <QString>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace kuz {

// A server of the run: its name as the user gave it (for the output) and how to log in there.
struct ServerLogin {
    QString name;
    QString connectionString;
};

// Everything a run works with once the command line, the settings file and the password are
// read: the servers' connection strings, the script's text and the report year.
struct BatchWork {
    BatchOptions options;
    std::vector<ServerLogin> servers; // at least one
    QString script;                   // empty when the run writes reports only
    std::vector<ScriptBatch> batches; // the script split at its GO lines
    // Whether a batch of the script may turn implicit transactions on (see
    // leavesTransactionsAsTheyWere).
    bool setsImplicitTransactions = false;
    QString year;
    std::filesystem::path outputDir;  // absolute
    std::filesystem::path outputEach; // absolute; empty without --output-each
};

// Where a run writes. Result lines, the summary and the resume hint go to out; the progress
// line, when there is one, to err.
struct BatchStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool progress = false;
    bool timestamps = false; // the local time before each result line and the closing lines
};

} // namespace kuz
