#pragma once

#include "BatchOptions.h"
#include "Connection.h"

#include <QStringList>

namespace kuz {

// The targets of a run: the fill procedure's list for the pattern, or the names given, each of
// which must be on the server's list; then, with --from, the part from that name on. Throws
// UsageError for a name that is not there.
QStringList listTargets(Connection& connection, const BatchOptions& options);

} // namespace kuz
