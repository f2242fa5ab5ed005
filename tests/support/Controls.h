#pragma once

// The controls of a window found by their design names, as a user finds them by their place:
// tests and benchmarks reach no member of a window.
#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace kuz::test {

// The child named by its design name (its objectName); a name that is not there is an error
// of the test itself, so it ends the test at once instead of crashing on a null pointer.
template <typename W> W* control(const QObject& window, const char* designName) {
    W* found = window.findChild<W*>(QString::fromLatin1(designName));
    if (!found)
        throw std::logic_error(std::string("no control named ") + designName);
    return found;
}

} // namespace kuz::test
