#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace kuz {

// A command line kuzbatch cannot act on; it ends with exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ReportChoice { None, Detail, Summary, Both };

struct BatchOptions {
    // Absent: taken from KUZUtilSQL.INI in the current directory, with the password.
    std::optional<QString> server;
    std::optional<QString> user;
    QString prefix;

    QString pattern;      // the database pattern, as the main window's box holds it
    bool masters = false; // list the master databases too
    // An explicit list, in place of the pattern: from --database (each name exactly as given),
    // --databases-file (one a line) or --databases (split at ",", trimmed).
    QStringList databases;

    QString scriptFile;
    ReportChoice report = ReportChoice::None;
    std::optional<QString> year; // absent: the report year of the settings file
    std::filesystem::path outputDir;

    // Each database's whole script in one transaction, kept only when every batch succeeded.
    bool transaction = false;

    // The merged table of every database's first result set (.xlsx or .csv); empty for none.
    std::filesystem::path collect;
    bool json = false; // one JSON object per database and one for the run, in place of lines

    bool keepGoing = false;
    QString from; // the first target to process; the ones before it are skipped
    int jobs = 1;
    bool dryRun = false;
    bool help = false;
    bool version = false;

    // Seconds one database's work may take before it is cancelled; 0 for no limit.
    int timeoutSeconds = defaultTimeoutSeconds;
    static constexpr int defaultTimeoutSeconds = 3600;

    // The run log: every database's steps as they start and end, so that a run killed
    // outright can be resumed without repeating a step that was done.
    std::filesystem::path journal;
    std::filesystem::path resume; // a journal to continue; it is written on
    bool rerunUncertain = false;  // with resume: repeat steps that started without an end
};

// Reads the arguments after the program name. Throws UsageError with the text to print.
BatchOptions parseBatchOptions(const QStringList& arguments, int currentYear);

// What --help prints.
QString batchHelpText();

// Whether the run writes workbooks, and which.
inline bool writesDetail(const BatchOptions& o) {
    return o.report == ReportChoice::Detail || o.report == ReportChoice::Both;
}
inline bool writesSummary(const BatchOptions& o) {
    return o.report == ReportChoice::Summary || o.report == ReportChoice::Both;
}

} // namespace kuz
