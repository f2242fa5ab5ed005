#pragma once

#include "Batch.h"

#include <vector>

namespace standin {

// A batch as SQL Server reads it: IF and BEGIN ... END hold the statements they run.
struct Step {
    enum Kind { Simple, If, Block, Label, Goto };
    Kind kind = Simple;
    // Simple: the statement; If: the IF and its condition; Label: "name:"; Goto: GOTO name
    const Statement* statement = nullptr;
    std::vector<Step> body; // If: what runs when true, then the ELSE part if any
};

// Throws SqlError 102 for an ELSE without IF, an END without BEGIN, a BEGIN without END, a
// GOTO without one label, and a clear refusal for the control of flow the stand-in does not
// run (WHILE, TRY ... CATCH).
std::vector<Step> parseProgram(const std::vector<Statement>& statements);

// A batch as the session runs it: its statements in order, with the jumps that IF, ELSE and
// GOTO make, forward or back.
struct Instruction {
    enum Kind {
        Run,    // the statement
        Test,   // IF's condition: on to target unless it is true, to end after an error
        Jump,   // on to target: GOTO, or past the ELSE part once the IF's statement has run
        Return, // RETURN: the batch ends
    };
    Kind kind = Run;
    const Statement* statement = nullptr;
    size_t target = 0; // an instruction's position; the program's length for its end
    size_t end = 0;    // Test: where the IF ... ELSE ends
};

// The steps laid out as instructions. Throws SqlError 132 for a label declared twice and 133
// for a GOTO whose label is not declared, which SQL Server finds when it compiles the batch.
std::vector<Instruction> layOut(const std::vector<Step>& program);

// A batch whose first statement begins with a word that starts no statement calls that
// procedure, as SQL Server reads it: the word gets an EXEC before it.
void markProcedureCall(std::vector<Statement>& statements);

// The query SQLite is given for a statement the stand-in runs itself, for checking the whole
// batch's syntax before it runs: IF's condition, a variable's value, PRINT's text. Empty when
// nothing of the statement goes to SQLite; the statement itself when all of it does.
std::vector<Statement> sqlParts(const Statement& statement);

// "SELECT <expression>" as a statement of its own, its tokens as they were written.
Statement selectOf(const std::vector<Token>& expression, int line);

} // namespace standin
