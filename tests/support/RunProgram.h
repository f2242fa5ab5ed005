#pragma once

#include "TestFolders.h"

#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace kuz::test {

struct ProgramRun {
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A program started in a folder, in a session of its own (so it has no terminal to ask a
// password at), with standard input empty and the environment changed as given: a value sets a
// variable, an absent value (nullopt) removes it. It can be signalled while it runs; wait()
// collects what it printed and its exit status. The destructor kills one still running.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& args, const std::filesystem::path& folder,
                   const std::map<std::string, std::optional<std::string>>& env = {}) {
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.contains(entry.substr(0, entry.find('='))))
                variables.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (value)
                variables.push_back(name + "=" + *value);
        std::vector<char*> envp, argv;
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = args;
        for (std::string& a : argCopy)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string outPath = (capture_ / "out").string();
        const std::string errPath = (capture_ / "err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        const int failed =
            posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0)
            throw std::runtime_error("cannot start " + args[0]);
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void signal(int number) const { ::kill(pid_, number); }

    // Whether it still runs; once it has ended, it is collected (wait() then has nothing to
    // wait for).
    bool running() {
        if (pid_ <= 0)
            return false;
        if (::waitpid(pid_, nullptr, WNOHANG) != pid_)
            return true;
        pid_ = 0;
        return false;
    }

    // Waits for the end. status is -1 when the program did not exit normally (killed).
    ProgramRun wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        ProgramRun run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = readFile(capture_ / "out");
        run.err = readFile(capture_ / "err");
        return run;
    }

private:
    TempFolder capture_;
    pid_t pid_ = 0;
};

// Runs a program to its end, as RunningProgram starts it.
inline ProgramRun runProgram(const std::vector<std::string>& args,
                             const std::filesystem::path& folder,
                             const std::map<std::string, std::optional<std::string>>& env = {}) {
    return RunningProgram(args, folder, env).wait();
}

// What a shell command prints on standard output.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

#ifdef KUZ_TESTS_DIR
// The cells of a workbook's first sheet, "row,column" to "kind<TAB>value", and how it opens
// ("freeze", "filter" to their ranges), from read_xlsx.py.
inline std::map<std::string, std::string> sheetCells(const std::filesystem::path& file) {
    const std::string out = commandOutput(
        "/usr/bin/python3 '" KUZ_TESTS_DIR "/support/read_xlsx.py' '" + file.string() + "'");
    std::map<std::string, std::string> cells;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() == 5)
            cells[f[0] + "," + f[1]] = f[2] + "\t" + f[3];
        else if (f.size() == 2)
            cells[f[0]] = f[1];
    }
    return cells;
}

// How the parts of a workbook's zip file are compressed: each distinct "deflated\tsuper fast"
// (method and level) once, from zip_levels.py.
inline std::set<std::string> workbookCompression(const std::filesystem::path& workbook) {
    const std::string out = commandOutput(
        "/usr/bin/python3 '" KUZ_TESTS_DIR "/support/zip_levels.py' '" + workbook.string() + "'");
    std::set<std::string> kinds;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        kinds.insert(line.substr(line.find('\t') + 1));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return kinds;
}

// How this build deflates every part of a workbook, as workbookCompression() gives it: at
// zlib's fastest level where the program sets the level (reports/ZipLevel.cpp), else at the
// default level.
inline std::set<std::string> expectedWorkbookCompression() {
#ifdef KUZ_FAST_DEFLATE
    return {"deflated\tsuper fast"};
#else
    return {"deflated\tnormal"};
#endif
}
#endif

} // namespace kuz::test
