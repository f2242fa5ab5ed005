#pragma once

#include <optional>
#include <string>

namespace kuz {

// Why this process cannot sign in with Kerberos to the service principal, in words the user
// acts on (no ticket, an expired one, no ticket to be had for the service); nothing when a
// ticket for the service can be had, so that a failed sign-in was the server's refusal.
// Asks the KDC for the service ticket, as the driver does; tickets come from the credential
// cache (KRB5CCNAME) or the client keytab (KRB5_CLIENT_KTNAME).
std::optional<std::string> kerberosProblem(const std::string& servicePrincipal);

} // namespace kuz
