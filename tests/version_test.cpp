// Both programs print the project's version on standard output and stop: the program without
// needing a display (there is none here), kuzbatch whatever else its command line holds.
#include "support/RunProgram.h"

#include <gtest/gtest.h>
#include <regex>

using namespace kuz::test;

namespace {

struct VersionCase {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string version = KUZ_VERSION;
// The release the version builds on: the version itself for the tagged release, and what comes
// before "+git" for a build of any other commit.
const std::string projectVersion = KUZ_PROJECT_VERSION;

class Version : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Version, PrintsTheProjectVersionAndStops) {
    const VersionCase& c = GetParam();
    TempFolder folder;
    // No display of any kind: the program's window could not open, so an answer proves none
    // was tried.
    const ProgramRun r = runProgram(c.args, folder.path(),
                                    {{"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt},
                                     {"QT_QPA_PLATFORM", std::nullopt},
                                     {"KUZ_PASSWORD", std::nullopt}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
    // Neither program wrote a settings file on the way.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, Version,
    ::testing::Values(
        VersionCase{"Program", {KUZUTILSQL_PATH, "--version"}, "KUZUtilSQL " + version + "\n"},
        VersionCase{"ProgramAfterQtOptions",
                    {KUZUTILSQL_PATH, "-platform", "xcb", "--version"},
                    "KUZUtilSQL " + version + "\n"},
        VersionCase{
            "Kuzbatch", {KUZBATCH_PATH, "--version"}, "kuzbatch (KUZUtilSQL) " + version + "\n"},
        VersionCase{"KuzbatchWithWorkOptions",
                    {KUZBATCH_PATH, "--script", "missing.sql", "--jobs", "0", "--version"},
                    "kuzbatch (KUZUtilSQL) " + version + "\n"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// The program's --help prints its options and stops, like --version, with no display to open a
// window on; the manual page describes each option it lists.
TEST(Help, TheProgramPrintsItsOptionsWithoutADisplay) {
    TempFolder folder;
    const ProgramRun r = runProgram({KUZUTILSQL_PATH, "-platform", "xcb", "--help"}, folder.path(),
                                    {{"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt},
                                     {"QT_QPA_PLATFORM", std::nullopt}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: KUZUtilSQL [Qt options]\n", 0), 0u) << r.out;
    const std::string manual =
        readFile(std::filesystem::path(KUZ_SOURCE_DIR) / "packaging" / "KUZUtilSQL.1");
    for (const std::string option : {"--help", "--version"}) {
        EXPECT_NE(r.out.find("  " + option + " "), std::string::npos) << option;
        EXPECT_NE(manual.find(".TP\n.B \\-\\-" + option.substr(2) + "\n"), std::string::npos)
            << "KUZUtilSQL(1) has no entry for " << option;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The change log names every release that --version can build on.
TEST(Changelog, HasASectionForTheProjectVersion) {
    const std::string changelog = readFile(std::filesystem::path(KUZ_SOURCE_DIR) / "CHANGELOG.md");
    EXPECT_NE(changelog.find("\n## [" + projectVersion + "] - "), std::string::npos)
        << "CHANGELOG.md has no \"## [" << projectVersion << "] - date\" section";
}

// A build of anything but the tagged release sorts after that release in Debian's order, so
// that installing a newer build replaces the files of the older one.
TEST(Version, IsTheReleaseOrSortsAfterIt) {
    if (version == projectVersion)
        return;
    ASSERT_EQ(version.rfind(projectVersion + "+git", 0), 0u) << version;
    const std::string rest = version.substr(projectVersion.size() + 4);
    EXPECT_TRUE(std::regex_match(rest, std::regex("[0-9]{8}\\.[0-9a-f]{7,}"))) << version;
    const ProgramRun r = runProgram(
        {"/usr/bin/dpkg", "--compare-versions", version + "-1", "gt", projectVersion + "-1"},
        std::filesystem::temp_directory_path(), {});
    EXPECT_EQ(r.status, 0) << version << " does not sort after " << projectVersion;
}

} // namespace
