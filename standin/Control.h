#pragma once

#include "Batch.h"

#include <vector>

namespace standin {

// A batch as SQL Server runs it: IF and BEGIN ... END hold the statements they run.
struct Step {
    enum Kind { Simple, If, Block };
    Kind kind = Simple;
    const Statement* statement = nullptr; // Simple: the statement; If: the IF and its condition
    std::vector<Step> body;               // If: what runs when true, then the ELSE part if any
};

// Throws SqlError 102 for an ELSE without IF, an END without BEGIN, a BEGIN without END, and
// a clear refusal for the control of flow the stand-in does not run (WHILE, TRY ... CATCH).
std::vector<Step> parseProgram(const std::vector<Statement>& statements);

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
