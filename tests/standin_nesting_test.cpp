// The stand-in's own recursive readers against statements nested beyond their limit: each
// answers SQL Server's error 191 rather than exhausting its thread's stack, and the deepest
// statement each accepts runs on a thread of the size every client is served on.
#include "Control.h"
#include "Engine.h"
#include "ExpressionTypes.h"
#include "Nesting.h"
#include "StackThread.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using namespace standin;

namespace {

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A statement whose expression is nested the given number of levels deep.
struct NestingShape {
    const char* name;
    std::string (*build)(int levels);
};

const NestingShape shapes[] = {
    {"Parentheses", [](int n) { return "SELECT " + repeated("(", n) + "1" + repeated(")", n); }},
    {"Subqueries",
     [](int n) { return "SELECT " + repeated("(SELECT ", n) + "1" + repeated(")", n); }},
    {"UnaryMinus", [](int n) { return "SELECT " + repeated("- ", n) + "1"; }},
    {"Not", [](int n) { return "SELECT 1 WHERE " + repeated("NOT ", n) + "1 = 1"; }},
    {"Case",
     [](int n) {
         return "SELECT " + repeated("CASE WHEN 1 = 1 THEN ", n) + "1" + repeated(" END", n);
     }},
};

std::optional<ColumnType> unknown(const std::string&) {
    return std::nullopt;
}

StatementTypes typeOf(const std::string& sql) {
    return typeStatement(splitBatch(tokenize(sql)).at(0), unknown, unknown);
}

int errorNumber(const std::function<void()>& run) {
    try {
        run();
    } catch (const SqlError& e) {
        return e.number;
    }
    return 0;
}

// Runs on a thread of the server's stack size, as a client's statement would.
void onClientThread(const std::function<void()>& run) {
    StackThread(run).join();
}

class TyperNesting : public testing::TestWithParam<NestingShape> {};

TEST_P(TyperNesting, RefusesTooDeepAStatementWith191) {
    int number = -1;
    onClientThread([&] { number = errorNumber([&] { typeOf(GetParam().build(100000)); }); });
    EXPECT_EQ(number, 191);
}

TEST_P(TyperNesting, TypesTheDeepestItAcceptsOnAClientsThread) {
    // A level of these shapes costs the typer up to three of its own, and the statement
    // around them a few more: a quarter of the limit is within it for every shape.
    int number = -1;
    onClientThread(
        [&] { number = errorNumber([&] { typeOf(GetParam().build(maxNesting / 4)); }); });
    EXPECT_EQ(number, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TyperNesting, testing::ValuesIn(shapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Collects the error numbers a batch answers and the first value of each row.
struct Answers : ResultSink {
    std::vector<int> errors;
    std::vector<std::string> values;
    void columns(const std::vector<Column>&) override {}
    bool row(const std::vector<Value>& v) override {
        values.push_back(std::visit(
            [](const auto& x) -> std::string {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::int64_t>)
                    return std::to_string(x);
                else
                    return "?";
            },
            v.at(0)));
        return true;
    }
    void done(bool, std::int64_t) override {}
    void error(const SqlError& e) override { errors.push_back(e.number); }
    void info(int, const std::string&) override {}
    void databaseChanged(const std::string&, const std::string&) override {}
    bool cancelled() override { return false; }
};

class ControlNesting : public testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("kuz_nesting_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    Answers run(const std::string& batch) {
        Answers answers;
        onClientThread([&] {
            Catalog catalog(folder_);
            Session session(catalog, "master");
            session.execute(batch, answers);
        });
        return answers;
    }

    std::filesystem::path folder_;
};

TEST_F(ControlNesting, IfAndBeginBlocksRunUpToTheLimitAndAreRefusedBeyondIt) {
    const int deepest = maxNesting - 1; // the innermost statement takes a level of its own
    struct Row {
        std::string batch;
        std::vector<int> errors;
        std::vector<std::string> values;
    } rows[] = {
        {repeated("IF 1 = 1 ", deepest) + "SELECT 5", {}, {"5"}},
        {repeated("BEGIN ", deepest) + "SELECT 6" + repeated(" END", deepest), {}, {"6"}},
        {repeated("IF 1 = 1 ", 100000) + "SELECT 5", {191}, {}},
        {repeated("BEGIN ", 100000) + "SELECT 6" + repeated(" END", 100000), {191}, {}},
    };
    for (const Row& row : rows) {
        const Answers got = run(row.batch);
        EXPECT_EQ(got.errors, row.errors) << row.batch.substr(0, 40);
        EXPECT_EQ(got.values, row.values) << row.batch.substr(0, 40);
    }
}

} // namespace
