// Both programs print the project's version on standard output and stop: the program without
// needing a display (there is none here), kuzbatch whatever else its command line holds.
#include "support/RunProgram.h"

#include <gtest/gtest.h>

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

const std::string version = KUZ_PROJECT_VERSION;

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

// The change log names every version that --version can print.
TEST(Changelog, HasASectionForTheProjectVersion) {
    const std::string changelog = readFile(std::filesystem::path(KUZ_SOURCE_DIR) / "CHANGELOG.md");
    EXPECT_NE(changelog.find("\n## [" + version + "] - "), std::string::npos)
        << "CHANGELOG.md has no \"## [" << version << "] - date\" section";
}

} // namespace
