#pragma once

#include "AssetReports.h"
#include "ScriptBatches.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>

namespace kuz {

// A command line kuzbatch cannot act on; it ends with exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BatchOptions {
    // The servers, each host, host\instance or host,port, in the order given by --server (may
    // be repeated) and --servers FILE; empty: taken from KUZUtilSQL.INI in the current
    // directory, with the login and the password.
    QStringList servers;
    std::optional<QString> user;
    // Sign in to every server with the user's Kerberos ticket (Windows authentication): no
    // login, no password.
    bool kerberos = false;
    QString prefix;

    QString pattern;      // the database pattern, as the main window's box holds it
    bool masters = false; // list the master databases too
    // An explicit list, in place of the pattern: from --database (each name exactly as given),
    // --databases-file (one a line) or --databases (split at ",", trimmed).
    QStringList databases;

    QString scriptFile;
    // The reports whose workbooks each database gets: one, or every report of the table for
    // "--report both"; none without --report.
    std::set<const AssetReportKind*> reports;
    std::optional<QString> year; // absent: the report year of the settings file
    std::filesystem::path outputDir;

    // Each database's whole script in one transaction, kept only when every batch succeeded.
    bool transaction = false;

    // The merged table of every database's first result set (.xlsx or .csv); empty for none.
    std::filesystem::path collect;
    // Every result set of the script in every database, as a CSV file of its own in this
    // folder; empty for none.
    std::filesystem::path outputEach;
    bool json = false; // one JSON object per database and one for the run, in place of lines
    // A header naming the run (start time and zone, version, servers, targets, options) and
    // the local time before each line, for a log that many runs append to.
    bool timestamps = false;

    bool keepGoing = false;
    QString from; // the first target to process; the ones before it are skipped
    int jobs = 1;
    int jobsPerServer = 0; // the most databases worked on at once on one server; 0: --jobs
    bool dryRun = false;
    bool help = false;
    bool version = false;

    // Seconds one database's work may take before it is cancelled; 0 for no limit.
    int timeoutSeconds = defaultTimeoutSeconds;
    static constexpr int defaultTimeoutSeconds = 3600;
    // Seconds a login may take, as SQL Server's own drivers allow by default.
    int loginTimeoutSeconds = defaultLoginTimeoutSeconds;
    static constexpr int defaultLoginTimeoutSeconds = 15;

    // Where each database's script starts (a resume after the batches before it were kept).
    ScriptPoint fromBatch;

    // The run log: every database's steps as they start and end, so that a run killed
    // outright can be resumed without repeating a step that was done.
    std::filesystem::path journal;
    std::filesystem::path resume; // a journal to continue; it is written on
    bool rerunUncertain = false;  // with resume: repeat steps that started without an end

    // With resume: what the user found of a batch that may have partly run (--mark-kept,
    // --mark-not-run "DATABASE:N"), to record in the journal instead of running.
    struct Finding {
        QString database;
        ScriptPoint batch;
        bool kept = false;
    };
    std::vector<Finding> findings;
};

// Reads "3" or "3:2" (see ScriptPoint); nothing for anything else.
std::optional<ScriptPoint> parseScriptPoint(const QString& text);

// The servers of a --servers file: one host[\instance][,port] a line; blank lines and lines
// starting with # are skipped, a byte-order mark and line ends in CR LF are dropped. Throws
// UsageError for a file that cannot be read or names none.
QStringList readServersFile(const QString& file);

// Reads the arguments after the program name. Throws UsageError with the text to print.
BatchOptions parseBatchOptions(const QStringList& arguments, int currentYear);

// What --help prints.
QString batchHelpText();

// Every long option the command line takes, "--name", as the parser knows them.
QStringList batchOptionNames();

// Whether the run writes the report's workbook.
inline bool writesReport(const BatchOptions& o, const AssetReportKind& report) {
    return o.reports.contains(&report);
}

} // namespace kuz
