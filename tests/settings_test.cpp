// The application shell without a window: the error-box text, the profile file, the settings.
#include "AnsiText.h"
#include "AtomicFile.h"
#include "ErrorText.h"
#include "ProfileFile.h"
#include "Settings.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace kuz;
using kuz::test::CurrentDirectory;
using kuz::test::ImmutableFolder;
using kuz::test::readFile;
using kuz::test::TempFolder;
using kuz::test::writeFile;

namespace {

// The error box's text of a message: (name, message, text shown).
struct ErrorTextCase {
    const char* name;
    const char* message;
    const char* shown;
};

// Lets gtest show a failing case by its name alone instead of dumping the struct's raw bytes.
void PrintTo(const ErrorTextCase& c, std::ostream* os) {
    *os << c.name;
}

// Messages ending in a letter or a digit, Turkish letters included, gain a full stop. Those ending
// in '.', ')' or '!' are shown as given, and an empty message stays empty.
const ErrorTextCase errorTextCases[] = {
    {"letter", "Cannot open file x", "Cannot open file x."},
    {"digit", "Error 18456", "Error 18456."},
    {"full_stop", "Invalid object name 'X'.", "Invalid object name 'X'."},
    {"parenthesis", "(see the log)", "(see the log)"},
    {"exclamation_mark", "Stop!", "Stop!"},
    // An apostrophe and a comma have codes below the dot: nothing is added.
    {"apostrophe", "Login failed for user 'sa'", "Login failed for user 'sa'"},
    {"comma", "Ends in a comma,", "Ends in a comma,"},
    {"turkish_letter", "Bağlantı kurulamadı: ş", "Bağlantı kurulamadı: ş."},
    {"empty", "", ""},
};

} // namespace

class ErrorBoxText : public testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorBoxText, AppendsAFullStopOnlyAfterACharacterAboveTheDot) {
    // The message goes in as UTF-8 and the result is compared as a std::string. This lets the
    // Turkish case check that a non-ASCII last character still counts as one that gains a full
    // stop.
    EXPECT_EQ(errorBoxText(QString::fromUtf8(GetParam().message)).toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Messages, ErrorBoxText, testing::ValuesIn(errorTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiText, TurkishLettersAreSingleWindows1254Bytes) {
    const QString turkish = QStringLiteral("ğüşıöçĞÜŞİÖÇ");
    // Each of the twelve letters must become exactly one byte, so the result has as many bytes as
    // the string has characters.
    const QByteArray bytes = toCp1254(turkish);
    EXPECT_EQ(bytes, QByteArray("\xF0\xFC\xFE\xFD\xF6\xE7\xD0\xDC\xDE\xDD\xD6\xC7"));
    // Decoding those bytes must give back the same letters, so the mapping holds in both
    // directions.
    EXPECT_EQ(fromCp1254(bytes), turkish);
}

TEST(AnsiText, EveryByteDecodesAndACharacterOutsideTheCodePageIsRefused) {
    // All 256 byte values are fed in. Each must decode to exactly one character and encode back to
    // the same byte, so no byte is lost or merged with another.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(fromCp1254(all).size(), 256);
    EXPECT_EQ(toCp1254(fromCp1254(all)), all);
    // The CJK characters have no byte in the code page, so encoding must throw std::runtime_error
    // rather than write a substitute.
    EXPECT_THROW(toCp1254(QStringLiteral("€ ok, 日本 not")), std::runtime_error);
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempFolder dir;
    writeFile(dir / "a.txt", "old");
    {
        // The writer takes the target path, the mode for a new file and the text its errors carry.
        // The content written here is never committed.
        AtomicFile file(dir / "a.txt", 0600, "cannot write");
        file.write("half of the new");
        // Destroyed without commit, as when an exception leaves the writer.
    }
    EXPECT_EQ(readFile(dir / "a.txt"), "old");
    // Exactly one entry left in the folder means no temporary file from the abandoned write was
    // left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // After the abandoned write, the one-call helper must still replace the content at the same
    // path.
    writeFileAtomically(dir / "a.txt", "new", 0600, "cannot write");
    EXPECT_EQ(readFile(dir / "a.txt"), "new");
}

// Member order matters: dir is built first, ini is derived from it, and file is built on ini. No
// file exists until a test writes one.
class ProfileFileTest : public testing::Test {
protected:
    TempFolder dir;
    std::filesystem::path ini = dir / "test.ini";
    ProfileFile file{ini};
};

// Three cases: no file at all, a file without the section, and the section without the key. Each
// must give the default.
TEST_F(ProfileFileTest, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(file.readString("MSSQL", "Sunucu", "def"), "def");
    writeFile(ini, "[OTHER]\r\nSunucu=x\r\n");
    EXPECT_EQ(file.readString("MSSQL", "Sunucu", "def"), "def");
    writeFile(ini, "[MSSQL]\r\nKullanici=x\r\n");
    EXPECT_EQ(file.readString("MSSQL", "Sunucu", "def"), "def");
}

// A file that is no settings file is refused naming the file and the line, rather than read
// as one without keys: the window would show the defaults and save them over the user's.
TEST_F(ProfileFileTest, AFileThatIsNoProfileFileIsRefusedNamingTheLine) {
    const struct {
        const char* name;
        std::string text;
        std::string says;
    } cases[] = {
        {"binary", std::string("[MSSQL]\r\nNO=20\0\x01\x02", 15),
         "line 2: it holds a zero byte, as no text does"},
        {"header cut", "; settings\r\n[MSSQL\r\nSunucu=db1\r\n",
         "line 2: a section name without its closing ]"},
        {"another kind of file", "\xEF\xBB\xBF{\"servers\": [\"db1\"]}\n",
         "line 1: neither a [section], a key=value line nor a ; comment"},
    };
    // The same ProfileFile object is used while the text is rewritten before every read, so
    // readString must read the file again at each call.
    for (const auto& c : cases) {
        writeFile(ini, c.text);
        try {
            file.readString("MSSQL", "Sunucu", "def");
            // Reaching this line means malformed text was read as a valid file; the case name says
            // which one.
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& e) {
            // The message must carry the full path and the line number and end with the advice, so
            // the user can find the bad line.
            EXPECT_EQ(e.what(), "The settings file " + ini.string() + ", " + c.says +
                                    ". Correct the line or remove the file")
                << c.name;
        }
    }
    // Comments of either kind, blank lines and values holding anything stay readable.
    writeFile(ini, "# kept\r\n; kept\r\n\r\n[MSSQL]\r\n  \r\nSunucu=[a;b]#\r\n");
    // Lines starting with # or ; are skipped, and so are lines holding only blanks. Everything
    // after the first = is the value, even brackets, ; and #.
    EXPECT_EQ(file.readString("MSSQL", "Sunucu", "def"), "[a;b]#");
}

TEST_F(ProfileFileTest, WritesCreateReplaceInPlaceAndAppendToTheSection) {
    // The section and key here are spelled in lower case, unlike the names written below, so
    // matching must ignore case.
    writeFile(ini, "; kept comment\r\n[mssql]\r\nsunucu=old\r\nNO=2023\r\n\r\n[Other]\r\nx=1\r\n");
    file.writeString("MSSQL", "Sunucu", "new");
    file.writeString("MSSQL", "Parola", "p");
    file.writeString("Third", "k", "v");
    // The replaced key stays in place with the file's own spelling. The new key goes after the
    // section's last key, before the blank line, and the new section is appended at the end.
    EXPECT_EQ(readFile(ini),
              "; kept comment\r\n[mssql]\r\nsunucu=new\r\nNO=2023\r\nParola=p\r\n\r\n"
              "[Other]\r\nx=1\r\n[Third]\r\nk=v\r\n");
    EXPECT_EQ(file.readString("MSSQL", "SUNUCU", ""), "new");
}

TEST_F(ProfileFileTest, ValuesRoundTripExactlyUpTo2047Characters) {
    // Leading and trailing blanks, =, ;, quotes and brackets must all come back exactly, with
    // nothing added around the value.
    const QString tricky = QStringLiteral(" a=b;c\"d' [x] ");
    file.writeString("MSSQL", "Parola", tricky);
    EXPECT_EQ(file.readString("MSSQL", "Parola", ""), tricky);
    const QString turkish = QStringLiteral("Şirket_Ğ_ı");
    file.writeString("MSSQL", "Sunucu", turkish);
    // The value is stored in the file as single-byte code-page text, not as UTF-8.
    EXPECT_NE(readFile(ini).find("Sunucu=\xDE"
                                 "irket_\xD0_\xFD"),
              std::string::npos);
    EXPECT_EQ(file.readString("MSSQL", "Sunucu", ""), turkish);
    file.writeString("MSSQL", "Long", QString(3000, u'x'));
    // A 3000-character value reads back as exactly 2047 characters.
    EXPECT_EQ(file.readString("MSSQL", "Long", "").size(), 2047);
}

TEST_F(ProfileFileTest, ANewFileIsPrivateAndAnExistingOneKeepsItsMode) {
    file.writeString("MSSQL", "Parola", "secret");
    struct stat st {};
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    // A file created by the writer gets mode 0600: read and write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // After the mode is changed to 0640, a rewrite must keep it rather than apply 0600 again.
    chmod(ini.c_str(), 0640);
    file.writeString("MSSQL", "Parola", "other");
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileFileTest, ARefusedWriteNamesThePathAndKeepsTheFile) {
    file.writeString("MSSQL", "NO", "2024");
    ImmutableFolder locked(dir.path());
    try {
        // While locked is alive the write is refused.
        file.writeString("MSSQL", "NO", "2025");
        FAIL() << "the write should have been refused";
    } catch (const std::runtime_error& e) {
        // The message is exactly this text with the path; no operating-system detail is appended.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini.string());
    }
    // The refused write left the earlier value readable.
    EXPECT_EQ(file.readString("MSSQL", "NO", ""), "2024");
}

TEST_F(ProfileFileTest, WritersAtTheSameTimeEachKeepTheirChanges) {
    // Two writers with files of their own, as two programs are, writing different keys at
    // once: a writer that read the file before the other renamed its copy into place would
    // write back the file without the other's key.
    constexpr int keysEach = 40;
    auto writeKeys = [&](const char* prefix) {
        // Each thread builds its own ProfileFile on the same path, so whatever keeps writers apart
        // must work across objects, not within one.
        const ProfileFile own(ini);
        for (int i = 0; i < keysEach; ++i)
            own.writeString("MSSQL", QStringLiteral("%1%2").arg(QLatin1StringView(prefix)).arg(i),
                            QStringLiteral("v"));
    };
    {
        // A jthread joins when it is destroyed, so leaving this block waits for both writers.
        std::jthread first(writeKeys, "A");
        std::jthread second(writeKeys, "B");
    }
    // All 80 keys must be present; any missing key means one writer overwrote the other's change.
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < keysEach; ++i)
            EXPECT_EQ(file.readString("MSSQL",
                                      QStringLiteral("%1%2").arg(QLatin1StringView(prefix)).arg(i),
                                      ""),
                      "v")
                << prefix << i;
}

class SettingsTest : public testing::Test {
protected:
    TempFolder dir;
    // CurrentDirectory moves the working directory to dir for the fixture's life, because settings
    // use the file by a name relative to it.
    CurrentDirectory cwd{dir.path()};
};

TEST_F(SettingsTest, FirstStartShowsTheDefaults) {
    // With no settings file, load returns fixed defaults and must not create the file.
    const SavedBoxes boxes = settings::load();
    EXPECT_EQ(boxes.authentication, "SQL Server Yetkilendirmesi");
    EXPECT_EQ(boxes.server, "localhost\\SQLEXPRESS");
    EXPECT_EQ(boxes.user, "sa");
    EXPECT_EQ(boxes.password, "qzt");
    EXPECT_EQ(boxes.reportYear, "2024");
    EXPECT_FALSE(std::filesystem::exists(dir / "KUZUtilSQL.INI"));
}

TEST_F(SettingsTest, ConnectionThenYearGivesTheKeysInOrder) {
    // The fields go in as authentication, server, user, password and a fifth value; the expected
    // file below holds no fifth key.
    settings::saveConnection({"SQL Yetkilendermesi", "127.0.0.1,1433", "sa", "p=w;d", "x"});
    settings::saveReportYear("2025");
    // Keys are written under [MSSQL] in the order they were saved, with CRLF line ends. The
    // password holding = and ; is stored unquoted.
    EXPECT_EQ(readFile(dir / "KUZUtilSQL.INI"),
              "[MSSQL]\r\nYetkilendirme=SQL Yetkilendermesi\r\nSunucu=127.0.0.1,1433\r\n"
              "Kullanici=sa\r\nParola=p=w;d\r\nNO=2025\r\n");
    const SavedBoxes boxes = settings::load();
    EXPECT_EQ(boxes.password, "p=w;d");
    EXPECT_EQ(boxes.reportYear, "2025");
}

TEST_F(SettingsTest, TheFileFollowsTheCurrentDirectory) {
    settings::saveReportYear("2020");
    TempFolder other;
    // From here on the file is looked up in the other folder. Load finds none and gives the
    // default year, and a save creates a new file there while the first file keeps its value.
    CurrentDirectory moved(other.path());
    EXPECT_EQ(settings::load().reportYear, "2024");
    settings::saveReportYear("2021");
    EXPECT_EQ(readFile(other / "KUZUtilSQL.INI"), "[MSSQL]\r\nNO=2021\r\n");
    EXPECT_EQ(readFile(dir / "KUZUtilSQL.INI"), "[MSSQL]\r\nNO=2020\r\n");
}
