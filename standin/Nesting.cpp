#include "Nesting.h"

namespace standin {

void checkExpressionNesting(const std::vector<const Token*>& words) {
    int depth = 0;
    for (const Token* t : words) {
        if (t->isSymbol('(') || t->isWord("CASE"))
            ++depth;
        else if (t->isSymbol(')') || t->isWord("END"))
            --depth;
        if (depth > maxNesting / 3)
            throw nestedTooDeeply();
    }
}

void checkCaseNesting(const std::vector<const Token*>& words) {
    int depth = 0;
    for (const Token* t : words) {
        if (t->isWord("CASE") && ++depth > maxCaseNesting)
            throw SqlError(125,
                           "Case expressions may only be nested to level " +
                               std::to_string(maxCaseNesting) + ".",
                           15);
        else if (t->isWord("END") && depth > 0)
            --depth;
    }
}

} // namespace standin
