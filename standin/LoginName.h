#pragma once

#include <string>

namespace standin {

// The login the calling thread's session runs as: the SQL login, or the Kerberos principal of
// an integrated sign-in. SUSER_SNAME() and SUSER_NAME() answer it in every database the
// session opens from then on (each client is served on a thread of its own).
void setSessionLogin(const std::string& name);

} // namespace standin
