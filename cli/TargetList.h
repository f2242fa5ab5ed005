#pragma once

#include "BatchOptions.h"
#include "Connection.h"

#include <QStringList>
#include <optional>

namespace kuz {

// The targets of a run: the fill procedure's list for the pattern, or the names given, each of
// which must be on the server's list; then, with --from, the part from that name on. Throws
// UsageError for a name that is not there.
QStringList listTargets(Connection& connection, const BatchOptions& options);

// The database a name given on the command line means: the one of that exact name; otherwise
// the one that matches without regard to letter case, when only one does (throws UsageError
// when several do); nothing when none does.
std::optional<QString> matchDatabase(const QStringList& names, const QString& wanted);

} // namespace kuz
