// The stand-in's SQL reader: any batch text is cut into tokens that together give the text
// back unchanged, or refused with a SqlError; the tokens split into statements.
#include "Batch.h"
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
        for (const standin::Statement& statement : standin::splitBatch(tokens)) {
            (void)statement.words();
            (void)statement.text();
        }
    } catch (const standin::SqlError&) {
        // A string or name left open.
    }
    return 0;
}
