// The stand-in's SQL reader: any batch text is cut into tokens that together give the text
// back unchanged, or refused with a SqlError; the tokens split into statements, which read as
// a program with its IF, ELSE and GOTO jumps laid out, or are refused with a SqlError.
#include "Batch.h"
#include "Control.h"
#include "FuzzInput.h"
#include "SqlError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    try {
        const std::vector<standin::Token> tokens = standin::tokenize(sql);
        std::string again;
        for (const standin::Token& token : tokens)
            again += token.text;
        kuzfuzz::check(again == sql, "tokens that do not give the text back");
        std::vector<standin::Statement> statements = standin::splitBatch(tokens);
        for (const standin::Statement& statement : statements) {
            (void)statement.words();
            (void)statement.text();
        }
        standin::markProcedureCall(statements);
        const std::vector<standin::Instruction> program =
            standin::layOut(standin::parseProgram(statements));
        for (const standin::Instruction& instruction : program)
            kuzfuzz::check(instruction.target <= program.size() &&
                               instruction.end <= program.size(),
                           "a jump beyond the program");
    } catch (const standin::SqlError&) {
        // A string or name left open, a syntax error, a label missing or declared twice.
    }
    return 0;
}
