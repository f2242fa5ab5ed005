#pragma once

#include "BatchOptions.h"
#include "BatchWork.h"

#include <QString>
#include <vector>

namespace kuz {

// The servers of a run and their connection strings. Servers, login and password come from
// the flags, KUZ_PASSWORD and the terminal (asked once for every server), or, without --server
// and --user, all from KUZUtilSQL.INI in the current folder (KUZ_PASSWORD still overriding its
// password). With --kerberos, only the servers of the flags, and no login or password.
// Throws UsageError when neither is there.
std::vector<ServerLogin> batchLogins(const BatchOptions& options);

} // namespace kuz
