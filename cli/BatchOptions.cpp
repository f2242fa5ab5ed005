#include "BatchOptions.h"

#include "AssetReports.h"
#include "DatabaseList.h"
#include "TableFile.h"

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace kuz {

namespace {

// Every option kuzbatch takes, by its long name ("-h" is --help's short form): those that stand
// alone, then those that take a value, with the value's name.
const char* const valueless[] = {"masters",    "keep-going",      "dry-run",     "help",
                                 "version",    "rerun-uncertain", "transaction", "json",
                                 "timestamps", "kerberos"};
const char* const withValue[][2] = {
    {"server", "host"},
    {"user", "login"},
    {"prefix", "text"},
    {"pattern", "like"},
    {"databases", "names"},
    {"script", "file"},
    {"report", "kind"},
    {"year", "year"},
    {"output-dir", "folder"},
    {"from", "database"},
    {"jobs", "n"},
    {"database", "name"},
    {"databases-file", "file"},
    {"timeout", "seconds"},
    {"journal", "file"},
    {"resume", "file"},
    {"collect", "file"},
    {"output-each", "folder"},
    {"servers", "file"},
    {"jobs-per-server", "n"},
    {"login-timeout", "seconds"},
    {"from-batch", "batch"},
    {"mark-kept", "database:batch"},
    {"mark-not-run", "database:batch"},
};

QCommandLineOption valued(const QString& name, const QString& valueName) {
    return QCommandLineOption(name, QString(), valueName);
}

QString nonEmptyValue(const QCommandLineParser& parser, const QString& name) {
    const QString value = parser.value(name);
    if (value.isEmpty())
        throw UsageError(QStringLiteral("--%1 needs a value").arg(name).toStdString());
    return value;
}

// The reports a --report value asks for: its own report, or every one for "both".
std::set<const AssetReportKind*> reportChoice(const QString& text) {
    std::set<const AssetReportKind*> all;
    QStringList values;
    for (const AssetReportKind& report : assetReports()) {
        if (text == report.optionValue)
            return {&report};
        all.insert(&report);
        values << report.optionValue;
    }
    if (text == u"both")
        return all;
    throw UsageError(QStringLiteral("--report takes %1 or both, not \"%2\"")
                         .arg(values.join(QStringLiteral(", ")), text)
                         .toStdString());
}

void addTarget(QStringList& targets, const QString& name, const QString& option) {
    if (name.isEmpty())
        throw UsageError(QStringLiteral("%1 needs a database name").arg(option).toStdString());
    if (!targets.contains(name))
        targets << name;
}

// The names of --database, each exactly as given, then those of --databases-file, one a line
// (only the line break goes: a name may hold blanks and commas), then those of --databases.
QStringList explicitTargets(const QCommandLineParser& parser) {
    QStringList targets;
    for (const QString& name : parser.values(QStringLiteral("database")))
        addTarget(targets, name, QStringLiteral("--database"));
    for (const QString& file : parser.values(QStringLiteral("databases-file"))) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw UsageError(QStringLiteral("--databases-file %1: %2")
                                 .arg(file, in.errorString())
                                 .toStdString());
        QString text = QString::fromUtf8(in.readAll());
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        for (QString line : text.split(u'\n')) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            if (!line.isEmpty())
                addTarget(targets, line, QStringLiteral("--databases-file"));
        }
        if (targets.isEmpty())
            throw UsageError(
                QStringLiteral("--databases-file %1 names no database").arg(file).toStdString());
    }
    if (parser.isSet(QStringLiteral("databases"))) {
        const qsizetype before = targets.size();
        for (const QString& name : parser.value(QStringLiteral("databases")).split(u','))
            if (!name.trimmed().isEmpty() && !targets.contains(name.trimmed()))
                targets << name.trimmed();
        if (targets.size() == before)
            throw UsageError("--databases needs at least one name");
    }
    return targets;
}

void addServer(QStringList& servers, const QString& server) {
    for (const QString& s : servers)
        if (s.compare(server, Qt::CaseInsensitive) == 0)
            return; // the same server twice would get each database's work twice
    servers << server;
}

// A whole number from low to high; nothing otherwise.
std::optional<int> wholeNumber(const QString& text, int low, int high) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

} // namespace

QStringList batchOptionNames() {
    QStringList names;
    for (const char* name : valueless)
        names << QStringLiteral("--") + QString::fromLatin1(name);
    for (const auto& option : withValue)
        names << QStringLiteral("--") + QString::fromLatin1(option[0]);
    return names;
}

std::optional<ScriptPoint> parseScriptPoint(const QString& text) {
    const QStringList parts = text.split(u':');
    if (parts.size() > 2)
        return std::nullopt;
    const std::optional<int> batch = wholeNumber(parts[0], 1, 1'000'000);
    const std::optional<int> repeat =
        parts.size() == 2 ? wholeNumber(parts[1], 1, 1'000'000) : std::optional<int>(1);
    if (!batch || !repeat)
        return std::nullopt;
    return ScriptPoint{*batch, *repeat};
}

QStringList readServersFile(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw UsageError(
            QStringLiteral("--servers %1: %2").arg(file, in.errorString()).toStdString());
    QString text = QString::fromUtf8(in.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList servers;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed(); // the CR of a CR LF line end too
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.contains(QRegularExpression(QStringLiteral("\\s"))))
            throw UsageError(QStringLiteral("--servers %1, line %2: \"%3\" is no server name (one "
                                            "host, host\\instance or host,port a line)")
                                 .arg(file)
                                 .arg(i + 1)
                                 .arg(line)
                                 .toStdString());
        addServer(servers, line);
    }
    if (servers.isEmpty())
        throw UsageError(QStringLiteral("--servers %1 names no server").arg(file).toStdString());
    return servers;
}

namespace {

void declareOptions(QCommandLineParser& parser) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : valueless)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    parser.addOption(QCommandLineOption(QStringLiteral("h")));
    for (const auto& [name, valueName] : withValue)
        parser.addOption(valued(QString::fromLatin1(name), QString::fromLatin1(valueName)));
}

void parseArguments(QCommandLineParser& parser, const QStringList& arguments) {
    // The parser expects the program name first.
    if (!parser.parse(QStringList{QStringLiteral("kuzbatch")} + arguments))
        throw UsageError(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("Unexpected argument \"%1\"")
                             .arg(parser.positionalArguments().first())
                             .toStdString());
}

// An option that takes one value keeps only the last one given: a second --script or
// --databases would silently drop the first. Only --server, --database and --databases-file
// add up.
void refuseRepeatedOptions(const QCommandLineParser& parser) {
    for (const auto& [name, valueName] : withValue) {
        const QString option = QString::fromLatin1(name);
        if (option != u"database" && option != u"databases-file" && option != u"server" &&
            parser.values(option).size() > 1)
            throw UsageError(QStringLiteral("--%1 is given more than once: give it once (for "
                                            "several databases, repeat --database)")
                                 .arg(option)
                                 .toStdString());
    }
}

// --server, --servers, --user and --prefix.
void readConnection(const QCommandLineParser& parser, BatchOptions& o) {
    for (const QString& server : parser.values(QStringLiteral("server"))) {
        if (server.isEmpty())
            throw UsageError("--server needs a value");
        addServer(o.servers, server);
    }
    if (parser.isSet(QStringLiteral("servers")))
        for (const QString& server :
             readServersFile(nonEmptyValue(parser, QStringLiteral("servers"))))
            addServer(o.servers, server);
    if (parser.isSet(QStringLiteral("user")))
        o.user = nonEmptyValue(parser, QStringLiteral("user"));
    o.kerberos = parser.isSet(QStringLiteral("kerberos"));
    if (o.kerberos && o.user)
        throw UsageError("--kerberos signs in with your Kerberos ticket: it takes no --user");
    o.prefix = parser.isSet(QStringLiteral("prefix")) ? parser.value(QStringLiteral("prefix"))
                                                      : defaultConnectionPrefix;
}

// The target databases: by pattern (or the masters), or named one by one.
void readTargets(const QCommandLineParser& parser, BatchOptions& o, int currentYear) {
    o.masters = parser.isSet(QStringLiteral("masters"));
    o.pattern = parser.isSet(QStringLiteral("pattern")) ? parser.value(QStringLiteral("pattern"))
                                                        : presetDatabasePattern(currentYear);
    o.databases = explicitTargets(parser);
    if (!o.databases.isEmpty() && (parser.isSet(QStringLiteral("pattern")) || o.masters))
        throw UsageError("--database, --databases and --databases-file name the targets: they "
                         "take no --pattern or --masters");
}

// What each database gets: the script, the reports, and where their output goes.
void readWork(const QCommandLineParser& parser, BatchOptions& o) {
    if (parser.isSet(QStringLiteral("script")))
        o.scriptFile = nonEmptyValue(parser, QStringLiteral("script"));
    if (parser.isSet(QStringLiteral("report")))
        o.reports = reportChoice(parser.value(QStringLiteral("report")));
    if (o.scriptFile.isEmpty() && o.reports.empty())
        throw UsageError("Nothing to do: give --script FILE or --report detail|summary|both");
    const auto replacesScript = [](const AssetReportKind* r) { return r->replacesScript; };
    if (!o.scriptFile.isEmpty() && std::ranges::any_of(o.reports, replacesScript))
        throw UsageError("--script goes with --report summary only: the detail report takes the "
                         "script's place in each database");
    if (parser.isSet(QStringLiteral("year"))) {
        if (o.reports.empty())
            throw UsageError("--year is the report year: it needs --report");
        o.year = parser.value(QStringLiteral("year"));
    }
    o.outputDir = parser.isSet(QStringLiteral("output-dir"))
                      ? std::filesystem::path(
                            nonEmptyValue(parser, QStringLiteral("output-dir")).toStdString())
                      : std::filesystem::path(".");
    if (parser.isSet(QStringLiteral("output-dir")) && o.reports.empty())
        throw UsageError("--output-dir is where workbooks go: it needs --report");

    o.transaction = parser.isSet(QStringLiteral("transaction"));
    if (o.transaction && o.scriptFile.isEmpty())
        throw UsageError("--transaction is the script's transaction: it needs --script");

    o.json = parser.isSet(QStringLiteral("json"));
    if (parser.isSet(QStringLiteral("collect"))) {
        o.collect = nonEmptyValue(parser, QStringLiteral("collect")).toStdString();
        if (o.scriptFile.isEmpty())
            throw UsageError("--collect gathers the rows the script gives: it needs --script");
        if (!isTableFileName(o.collect))
            throw UsageError("--collect writes a .xlsx or a .csv file: its name must end so");
    }
    if (parser.isSet(QStringLiteral("output-each"))) {
        o.outputEach = nonEmptyValue(parser, QStringLiteral("output-each")).toStdString();
        if (o.scriptFile.isEmpty())
            throw UsageError("--output-each keeps the rows the script gives: it needs --script");
    }
}

// --keep-going, --from and --dry-run: how the run goes over the databases.
void readRunCourse(const QCommandLineParser& parser, BatchOptions& o) {
    o.keepGoing = parser.isSet(QStringLiteral("keep-going"));
    if (parser.isSet(QStringLiteral("from")))
        o.from = nonEmptyValue(parser, QStringLiteral("from"));
    o.dryRun = parser.isSet(QStringLiteral("dry-run"));
    o.timestamps = parser.isSet(QStringLiteral("timestamps"));
    if (o.timestamps && o.json)
        throw UsageError("--timestamps makes lines for a log: --json prints objects for a "
                         "program, give one of them");
    if (o.servers.size() > 1 && !o.from.isEmpty())
        throw UsageError("--from picks a place in one server's list of databases: give one "
                         "--server with it");
}

// The numbers of parallel jobs and the time-outs.
void readLimits(const QCommandLineParser& parser, BatchOptions& o) {
    if (parser.isSet(QStringLiteral("jobs"))) {
        const std::optional<int> jobs = wholeNumber(parser.value(QStringLiteral("jobs")), 1, 64);
        if (!jobs)
            throw UsageError("--jobs takes a whole number from 1 to 64");
        o.jobs = *jobs;
    }
    if (parser.isSet(QStringLiteral("jobs-per-server"))) {
        const std::optional<int> jobs =
            wholeNumber(parser.value(QStringLiteral("jobs-per-server")), 1, 64);
        if (!jobs)
            throw UsageError("--jobs-per-server takes a whole number from 1 to 64");
        o.jobsPerServer = *jobs;
    }
    if (parser.isSet(QStringLiteral("timeout"))) {
        const std::optional<int> seconds =
            wholeNumber(parser.value(QStringLiteral("timeout")), 0, 100'000'000);
        if (!seconds)
            throw UsageError("--timeout takes a whole number of seconds, 0 for no limit");
        o.timeoutSeconds = *seconds;
    }
    if (parser.isSet(QStringLiteral("login-timeout"))) {
        // 0 would leave the wait to the driver, which may be for ever.
        const std::optional<int> seconds =
            wholeNumber(parser.value(QStringLiteral("login-timeout")), 1, 3600);
        if (!seconds)
            throw UsageError("--login-timeout takes a whole number of seconds from 1 to 3600");
        o.loginTimeoutSeconds = *seconds;
    }
}

// Where the run starts and what it records: --from-batch, --journal, --resume and
// --rerun-uncertain.
void readJournalAndResume(const QCommandLineParser& parser, BatchOptions& o) {
    if (parser.isSet(QStringLiteral("from-batch"))) {
        const std::optional<ScriptPoint> at =
            parseScriptPoint(parser.value(QStringLiteral("from-batch")));
        if (!at)
            throw UsageError("--from-batch takes the number of a batch of the script, from 1 "
                             "(\"3:2\" for the second time a \"GO 2\" batch is sent)");
        if (o.scriptFile.isEmpty())
            throw UsageError("--from-batch is a place in the script: it needs --script");
        o.fromBatch = *at;
    }
    if (parser.isSet(QStringLiteral("journal")))
        o.journal = nonEmptyValue(parser, QStringLiteral("journal")).toStdString();
    if (parser.isSet(QStringLiteral("resume"))) {
        o.resume = nonEmptyValue(parser, QStringLiteral("resume")).toStdString();
        if (!o.databases.isEmpty() || parser.isSet(QStringLiteral("pattern")) || o.masters ||
            !o.from.isEmpty())
            throw UsageError("--resume takes its targets from the journal: it takes no "
                             "--pattern, --masters, --database(s) or --from");
        if (!o.journal.empty() && o.journal != o.resume)
            throw UsageError("--resume writes on in the journal it reads: it takes no other "
                             "--journal");
        o.journal = o.resume;
    }
    o.rerunUncertain = parser.isSet(QStringLiteral("rerun-uncertain"));
    if (o.rerunUncertain && o.resume.empty())
        throw UsageError("--rerun-uncertain goes with --resume");
    for (const bool kept : {true, false}) {
        const QString option = kept ? QStringLiteral("mark-kept") : QStringLiteral("mark-not-run");
        for (const QString& value : parser.values(option)) {
            // The database's name may hold a colon: the batch is what follows the last one
            // (or the last two, for "N:R").
            static const QRegularExpression finding(QStringLiteral("^(.+?):(\\d+(?::\\d+)?)$"));
            const QRegularExpressionMatch m = finding.match(value);
            const std::optional<ScriptPoint> at =
                m.hasMatch() ? parseScriptPoint(m.captured(2)) : std::nullopt;
            if (!at)
                throw UsageError(QStringLiteral("--%1 takes DATABASE:N, the database and the "
                                                "batch that may have partly run there")
                                     .arg(option)
                                     .toStdString());
            if (o.resume.empty())
                throw UsageError(QStringLiteral("--%1 records in a journal: it goes with --resume")
                                     .arg(option)
                                     .toStdString());
            o.findings.push_back({m.captured(1), *at, kept});
        }
    }
}

// A dry run sends nothing, so it has nothing to collect or to journal, and it prints for a
// person.
void refuseWhatADryRunCannotDo(const BatchOptions& o) {
    if (o.dryRun && !o.collect.empty())
        throw UsageError("--dry-run sends nothing: it has no rows to --collect");
    if (o.dryRun && !o.outputEach.empty())
        throw UsageError("--dry-run sends nothing: it has no rows for --output-each");
    if (o.dryRun && !o.findings.empty())
        throw UsageError("--dry-run writes nothing: it records no --mark-kept or --mark-not-run");
    if (o.dryRun && o.json)
        throw UsageError("--dry-run prints the statements for a person to read: it takes no "
                         "--json");
    if (o.dryRun && !o.journal.empty() && o.resume.empty())
        throw UsageError("--dry-run sends nothing: it writes no --journal");
}

} // namespace

// The readers run in this order, so that of several mistakes the same one is named first.
BatchOptions parseBatchOptions(const QStringList& arguments, int currentYear) {
    QCommandLineParser parser;
    declareOptions(parser);
    parseArguments(parser, arguments);
    refuseRepeatedOptions(parser);

    BatchOptions o;
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("h"))) {
        o.help = true;
        return o;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        o.version = true;
        return o;
    }
    readConnection(parser, o);
    readTargets(parser, o, currentYear);
    readWork(parser, o);
    readRunCourse(parser, o);
    readLimits(parser, o);
    readJournalAndResume(parser, o);
    refuseWhatADryRunCannotDo(o);
    return o;
}

QString batchHelpText() {
    return QStringLiteral(
        "Usage: kuzbatch [connection] [targets] (--script FILE | --report KIND) [options]\n"
        "\n"
        "Runs a SQL script, or writes the fixed-asset workbooks, once in every target database,\n"
        "the way KUZUtilSQL's batch run does, without a window.\n"
        "\n"
        "Connection:\n"
        "  --server HOST        the server: host, host\\instance or host,port; repeat it to\n"
        "                       do the same work on the databases of several servers\n"
        "  --servers FILE       the servers named in FILE, one host[\\instance][,port] a line\n"
        "                       (blank lines and lines starting with # are skipped)\n"
        "  --user LOGIN         the SQL Server login, the same on every server\n"
        "                       The password comes from the environment variable KUZ_PASSWORD,\n"
        "                       or is asked for at the terminal without echo; it is never taken\n"
        "                       from the command line. Without --server and --user, server,\n"
        "                       login and password are read from KUZUtilSQL.INI in the current\n"
        "                       directory (KUZ_PASSWORD, when set, replaces its password).\n"
        "  --kerberos           sign in to every server with your Kerberos ticket (Windows\n"
        "                       authentication), not with a login: no password is asked for\n"
        "                       or sent. Run kinit first, or, for a scheduled run, name a\n"
        "                       keytab in KRB5_CLIENT_KTNAME. The server must have the\n"
        "                       service principal MSSQLSvc/HOST:PORT (NTLM is not done).\n"
        "  --prefix TEXT        the start of the connection string\n"
        "                       (default \"Provider=SQLOLEDB.1;Persist Security Info=False;\")\n"
        "  --login-timeout SECONDS  how long a login may take before the server counts as\n"
        "                       unreachable (default 15; a Connect Timeout in --prefix wins)\n"
        "\n"
        "Targets (in the order the server lists them):\n"
        "  --pattern LIKE       databases whose names match this LIKE pattern\n"
        "                       (default \"KUZ_%_\" and the current year)\n"
        "  --masters            list KUZ_MASTER, KUZ_MASTERV8 and KUZ_MASTERSB too\n"
        "  --database NAME      this database, its name exactly as given; repeat it for more,\n"
        "                       in the order wanted\n"
        "  --databases-file FILE  the databases named in FILE, one a line (UTF-8)\n"
        "  --databases A,B,C    these databases (split at commas, blanks trimmed)\n"
        "                       A name is matched exactly, or without regard to letter case\n"
        "                       when only one database matches that way.\n"
        "  --from NAME          start at this target, skipping the ones before it (one server)\n"
        "                       With several servers, the same targets are chosen on each one,\n"
        "                       server after server in the order given.\n"
        "\n"
        "Work:\n"
        "  --script FILE        run this script in each database (read as KUZUtilSQL reads\n"
        "                       script files: Windows-1254, UTF-8 or UTF-16). A line holding\n"
        "                       only GO (any case; \"GO 3\" sends the batch three times; a\n"
        "                       -- or /* */ comment may follow) ends a batch: each batch is\n"
        "                       sent on its own, in order, and a failing one ends the\n"
        "                       database's script\n"
        "  --transaction        run each database's whole script in one transaction, with\n"
        "                       XACT_ABORT ON: committed when every batch succeeded, rolled\n"
        "                       back otherwise. Statements that cannot run in a transaction\n"
        "                       (CREATE DATABASE, ALTER DATABASE, BACKUP, RESTORE...) fail\n"
        "                       with the server's message. A script that commits it on its\n"
        "                       own may have partly run, and is not resumed\n"
        "  --from-batch N       start each database's script at its batch N (\"N:R\": at the\n"
        "                       R-th time a \"GO R\" batch is sent), the batches before it\n"
        "                       having run already; the resume command gives it\n"
        "  --report KIND        detail, summary or both: write <database>_Detay.xlsx and/or\n"
        "                       <database>_Ozet.xlsx for each database (<server>_<database>...\n"
        "                       with several servers); with --script, only summary, written\n"
        "                       after the script\n"
        "  --year YEAR          the report year, a LIKE pattern as in the program\n"
        "                       (default the report year in KUZUtilSQL.INI)\n"
        "  --output-dir FOLDER  where the workbooks go (default the current directory)\n"
        "  --collect FILE       put the rows of the script's first result set in every\n"
        "                       database into one table, the database as its first column\n"
        "                       (and the server, with several), in target order: FILE.xlsx\n"
        "                       (typed cells, caption row with filters) or FILE.csv (UTF-8);\n"
        "                       written as the run goes, moved into place at the end. A\n"
        "                       database whose columns differ from the first one's is\n"
        "                       reported, not mixed in; a failed database's rows are left out\n"
        "  --output-each FOLDER keep every result set the script gives in each database, as\n"
        "                       sqlcmd -o does: a CSV file of its own in FOLDER (UTF-8,\n"
        "                       caption row), named after the database (after the server and\n"
        "                       _ with several servers), then .bN for batch N of a script of\n"
        "                       several, .tN for the N-th time of a \"GO n\" batch, .rN for the\n"
        "                       batch's N-th result set: KUZ_A_2026.csv, KUZ_A_2026.b2.r2.csv.\n"
        "                       Each file is moved into place when its result set ends; a\n"
        "                       file of the same name is replaced\n"
        "\n"
        "Running:\n"
        "  --keep-going         go on after a failing database and report every failure at the\n"
        "                       end (by default the run stops at the first, like the program)\n"
        "  --jobs N             work on N databases at once, over N connections (default 1),\n"
        "                       spread over the servers\n"
        "  --jobs-per-server N  at most N of them on one server at once (default: --jobs)\n"
        "  --timeout SECONDS    cancel a database's work that takes longer and report it\n"
        "                       as timed out (default 3600; 0 for no limit)\n"
        "  --journal FILE       log every database's steps to FILE as they start and end\n"
        "                       (JSON Lines, each line on disk before the step goes on)\n"
        "  --resume FILE        continue the run logged in FILE, even one that was killed:\n"
        "                       its targets, skipping every step logged as done, and\n"
        "                       logging on in FILE; give the same --script/--report\n"
        "  --rerun-uncertain    with --resume: also repeat the steps that started without\n"
        "                       an end (by default they are reported and left alone)\n"
        "  --mark-kept DB:N     with --resume: record in the journal that batch N of DB,\n"
        "                       which may have partly run, was kept whole (you looked), so\n"
        "                       that the resume goes on after it; runs nothing\n"
        "  --mark-not-run DB:N  the same, for a batch of which nothing was kept (or you\n"
        "                       undid it): the resume sends it again\n"
        "  --dry-run            connect and list the targets, and print the statements each\n"
        "                       would be sent, batch by batch, without sending them; with\n"
        "                       --resume, what the resume would send, and which databases\n"
        "                       it would leave alone\n"
        "  --json               print one JSON object per database as it finishes (server,\n"
        "                       database, outcome, steps, seconds, rows affected, message,\n"
        "                       workbooks), then one for the run, in place of the lines\n"
        "  --timestamps         for a log that run after run appends to: start with a header\n"
        "                       (start time and time zone, version, servers, targets, the\n"
        "                       options given) and put the local time before each database's\n"
        "                       line and the closing lines, the summary's giving the end\n"
        "                       (off by default, so that what reads the lines gets them as\n"
        "                       before)\n"

        "  --help               print this text\n"
        "  --version            print kuzbatch's version\n"
        "\n"
        "Output: one line per database (with several servers the server first; name,\n"
        "ok/failed/interrupted/not reached, time, rows affected or workbooks written, the\n"
        "steps done), then a summary line. When the run stops early it prints the databases\n"
        "not processed, one a line, and the commands that resume the run without repeating a\n"
        "step or a kept batch that was done: a failed script resumes at its failing batch\n"
        "when nothing of it can have been kept (a syntax error, a batch of one statement, a\n"
        "batch whose work was in a transaction now rolled back); otherwise the batch \"may\n"
        "have partly run\": finish it by hand, and the resume goes on after it (or, with a\n"
        "journal, --rerun-uncertain sends it again whole). A server that cannot be reached\n"
        "is reported with its error and its databases as not processed; the other servers'\n"
        "work goes on.\n"
        "A script that leaves a transaction open\n"
        "fails its database: the transaction is rolled back, so nothing of it is kept.\n"
        "Ctrl+C (SIGINT) or SIGTERM takes no new database, cancels the running statements,\n"
        "and prints every line and the resume command; a second one ends the run at once,\n"
        "without waiting for the cancelled statements, the databases in flight as\n"
        "interrupted (the script may have partly run).\n"
        "\n"
        "Exit status: 0 when every target succeeded, 1 when any failed or was not reached, a\n"
        "server could not be reached or --collect left a database's rows out,\n"
        "2 for a usage or connection error or a pattern that matches no database, 130 after\n"
        "SIGINT, 143 after SIGTERM.\n");
}

} // namespace kuz
