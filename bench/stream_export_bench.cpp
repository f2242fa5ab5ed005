// A report of 1,000,000 rows × 21 columns written the way a database run writes it, each
// row from the server straight to a constant-memory workbook, against the fastest bare loop a
// careful engineer would write for the same job in the same process model: columns bound into
// arrays of 1,000 rows (SQL_ATTR_ROW_ARRAY_SIZE, SQLBindCol, numbers converted by the driver)
// and every cell handed to libxlsxwriter in its constant-memory mode (deflated at the same
// fastest level as the program's workbooks, the loop being part of this program).
//
// Each export runs in a child process of its own (this program, with "--run"), so that its
// peak resident size (VmHWM) is its own: the figure is the peak above the child's size once
// connected and idle. Prints the medians of the rounds and two ratios: time against the bare
// loop (target at most 1.1) and the peak above idle (target within 100 MB).
#include "AssetSheet.h"
#include "AssetStatements.h"
#include "Connection.h"
#include "Query.h"
#include "ReportTable.h"
#include "support/RawOdbc.h"
#include "support/RunProgram.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

using namespace kuz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int side = 1000; // side × side rows
constexpr int rounds = 3;
const char* const statement = "SELECT T.* FROM T, N";

// "VmRSS" or "VmHWM" of this process, in bytes.
long statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key) + 1) * 1024;
    return 0;
}

// The table the report is read from: the report's 21 columns with their types.
std::string createTables() {
    return bench::reportTableSql(
        side, side,
        {"DMHDUZONCAKTIF1", "DMHDUZSONAKTIF1", "DMHAKTIFFARK1", "DMHDEGARTFON1", "DMHDUZONCBIRIK1",
         "DMHDUZSONBIRIK1", "DMHBIRIKFARK1", "DMHAYRILAN1", "DMHAMORTORAN1", "DMHDUZKATSAYI1"});
}

// Days from 30 December 1899 to the date, by the civil calendar.
double serial(const SQL_TIMESTAMP_STRUCT& t) {
    const int y = t.year - (t.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int m = t.month;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = era * 146097L + doe - 719468L; // since 1 January 1970
    return static_cast<double>(days + 25569) + (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
}

// The bare loop: bound arrays in, constant-memory cells out. Returns the rows written.
long long bareExport(const std::string& odbc, const std::string& file) {
    test::RawConnection c(odbc);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    for (lxw_col_t col = 0; col < 21; ++col)
        worksheet_write_string(sheet, 0, col, assetColumns()[col].sheetCaption.toUtf8().constData(),
                               nullptr);

    constexpr SQLULEN block = 1000;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &stmt);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLExecDirectA(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement)), SQL_NTS);
    // Result columns in the sheet's order: 0 KOD, 1 CINSI, 2 YUZDE, 3 TARIH, 4 TUTAR, 5 SURE,
    // 6 BITIS, 7 YIL, 8 DONEM, 9..20 numbers; the sheet puts DONEM before YIL.
    constexpr SQLLEN textWidth = 256;
    std::vector<char> texts[2] = {std::vector<char>(textWidth * block),
                                  std::vector<char>(textWidth * block)};
    std::vector<char> donem(16 * block);
    std::vector<SQL_TIMESTAMP_STRUCT> dates(block);
    std::vector<SQLINTEGER> integers[3] = {std::vector<SQLINTEGER>(block),
                                           std::vector<SQLINTEGER>(block),
                                           std::vector<SQLINTEGER>(block)};
    std::vector<std::vector<double>> numbers(14, std::vector<double>(block));
    std::vector<std::vector<SQLLEN>> indicators(21, std::vector<SQLLEN>(block));
    SQLBindCol(stmt, 1, SQL_C_CHAR, texts[0].data(), textWidth, indicators[0].data());
    SQLBindCol(stmt, 2, SQL_C_CHAR, texts[1].data(), textWidth, indicators[1].data());
    SQLBindCol(stmt, 3, SQL_C_DOUBLE, numbers[0].data(), 8, indicators[2].data());
    SQLBindCol(stmt, 4, SQL_C_TYPE_TIMESTAMP, dates.data(), sizeof(SQL_TIMESTAMP_STRUCT),
               indicators[3].data());
    SQLBindCol(stmt, 5, SQL_C_DOUBLE, numbers[1].data(), 8, indicators[4].data());
    for (SQLUSMALLINT k = 0; k < 3; ++k)
        SQLBindCol(stmt, static_cast<SQLUSMALLINT>(6 + k), SQL_C_SLONG, integers[k].data(), 4,
                   indicators[5 + k].data());
    SQLBindCol(stmt, 9, SQL_C_CHAR, donem.data(), 16, indicators[8].data());
    for (SQLUSMALLINT k = 0; k < 12; ++k)
        SQLBindCol(stmt, static_cast<SQLUSMALLINT>(10 + k), SQL_C_DOUBLE, numbers[2 + k].data(), 8,
                   indicators[9 + k].data());

    lxw_row_t row = 1;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        for (SQLULEN r = 0; r < fetched; ++r, ++row) {
            for (lxw_col_t t = 0; t < 2; ++t)
                if (indicators[t][r] != SQL_NULL_DATA)
                    worksheet_write_string(sheet, row, t, &texts[t][r * textWidth], nullptr);
            worksheet_write_number(sheet, row, 2, numbers[0][r], nullptr);
            if (indicators[3][r] != SQL_NULL_DATA)
                worksheet_write_number(sheet, row, 3, serial(dates[r]), date);
            worksheet_write_number(sheet, row, 4, numbers[1][r], nullptr);
            worksheet_write_number(sheet, row, 5, integers[0][r], nullptr);
            worksheet_write_number(sheet, row, 6, integers[1][r], nullptr);
            worksheet_write_number(sheet, row, 7, std::atoi(&donem[r * 16]), nullptr);
            worksheet_write_number(sheet, row, 8, integers[2][r], nullptr);
            for (lxw_col_t k = 0; k < 12; ++k)
                worksheet_write_number(sheet, row, 9 + k, numbers[2 + k][r], nullptr);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_autofilter(sheet, 0, 0, row - 1, 20);
    if (workbook_close(book) != LXW_NO_ERROR)
        return -1;
    return row - 1;
}

// The program's export, as kuzbatch --report runs it.
long long ourExport(const std::string& address, const std::string& file) {
    Connection connection;
    connection.setConnectionString(
        u"Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=KUZ_STREAM_2024;Password="_s +
        QString::fromLatin1(test::StandinServer::password) + u";Data Source="_s +
        QString::fromStdString(address));
    connection.open();
    Query report(connection, u"ADOQuery11"_s);
    report.setFields(assetReportFields());
    report.setSql(QString::fromLatin1(statement));
    streamAssetWorkbook(report, file);
    return side * side;
}

// The child: connects (so that idle includes the client libraries), then exports, and prints
// "seconds idle-bytes peak-bytes rows".
int runChild(const std::string& which, const std::string& address, const std::string& odbc,
             const std::string& file) {
    {
        test::RawConnection warm(odbc); // the driver and its libraries loaded
    }
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const long idle = statusBytes("VmRSS:");
    const auto start = Clock::now();
    const long long rows = which == "ours" ? ourExport(address, file) : bareExport(odbc, file);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.3f %ld %ld %lld\n", seconds, idle, statusBytes("VmHWM:"), rows);
    return rows == side * side ? 0 : 1;
}

struct Figures {
    double seconds = 0;
    double aboveIdleMiB = 0;
};

Figures runRound(const char* self, const std::string& which, const test::StandinServer& server,
                 const test::TempFolder& dir) {
    const std::string file = (dir / (which + ".xlsx")).string();
    const test::ProgramRun r =
        test::runProgram({self, "--run", which, server.address(),
                          server.odbcString() + "DATABASE=KUZ_STREAM_2024;", file},
                         dir.path());
    std::istringstream out(r.out);
    double seconds = 0;
    long idle = 0, peak = 0;
    long long rows = 0;
    out >> seconds >> idle >> peak >> rows;
    if (r.status != 0 || rows != side * side) {
        std::fprintf(stderr, "%s failed (%lld rows): %s%s\n", which.c_str(), rows, r.out.c_str(),
                     r.err.c_str());
        std::exit(1);
    }
    std::filesystem::remove(file);
    return {seconds, static_cast<double>(peak - idle) / 1048576.0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--run")
        return runChild(argv[2], argv[3], argv[4], argv[5]);

    test::StandinServer server;
    {
        test::RawConnection c(server.odbcString());
        test::RawStatement(c).run("CREATE DATABASE KUZ_STREAM_2024");
        test::RawStatement(c).run("USE KUZ_STREAM_2024\r\n" + createTables());
    }
    test::TempFolder dir;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<double> ours, bare, oursPeak, barePeak, ratios;
    for (int round = 0; round < rounds; ++round) {
        const Figures b = runRound(self.c_str(), "bare", server, dir);
        const Figures o = runRound(self.c_str(), "ours", server, dir);
        bare.push_back(b.seconds);
        barePeak.push_back(b.aboveIdleMiB);
        ours.push_back(o.seconds);
        oursPeak.push_back(o.aboveIdleMiB);
        ratios.push_back(o.seconds / b.seconds);
    }
    std::printf("stream %d rows x 21 columns from the server to a workbook, median of %d rounds\n",
                side * side, rounds);
    std::printf("  bare loop (bound arrays, constant memory)  %.2f s, peak %.1f MiB above idle\n",
                median(bare), median(barePeak));
    std::printf("  the program's streamed export             %.2f s, peak %.1f MiB above idle\n",
                median(ours), median(oursPeak));
    std::printf("  time ratio to the bare loop  %.2f (median of the rounds' ratios %.2f; "
                "target <= 1.1)\n",
                median(ours) / median(bare), median(ratios));
    std::printf("  peak above idle              %.1f MiB (target <= 100 MB = 95.4 MiB)\n",
                median(oursPeak));
    return 0;
}
