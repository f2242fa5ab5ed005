#pragma once

#include <QString>

namespace kuz {

// Asks for the password on the controlling terminal without echo ("Password for sa on
// dbserver: "). Throws UsageError when there is no terminal to ask at.
QString readPasswordFromTerminal(const QString& user, const QString& server);

} // namespace kuz
