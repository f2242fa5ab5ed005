#pragma once

#include "BatchOptions.h"

#include <QString>

namespace kuz {

// The connection string of a run. Server, login and password come from the flags, KUZ_PASSWORD
// and the terminal, or, without --server and --user, all from KUZUtilSQL.INI in the current
// folder (KUZ_PASSWORD still overriding its password). Throws UsageError when neither is there.
QString batchConnectionString(const BatchOptions& options);

// The server's name as the user gave it: --server, or the settings file's.
QString batchServerName(const BatchOptions& options);

} // namespace kuz
