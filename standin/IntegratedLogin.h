#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace standin {

// A failed integrated sign-in: the GSSAPI library's reason, for the server's log. The client
// only learns that the login failed, as from SQL Server.
struct IntegratedLoginError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Windows authentication as SQL Server does it for a Kerberos client: the LOGIN7's SSPI data
// is a GSSAPI token (Kerberos, or SPNEGO wrapping it), accepted against the service keys of a
// keytab; the answers go back in SSPI tokens until the context is established. The client is
// then known by its principal's name (alice@KUZ.TEST).
class IntegratedLogin {
public:
    // Any service principal of the keytab is accepted, as SQL Server accepts any SPN registered
    // for its account.
    explicit IntegratedLogin(const std::string& keytab);
    ~IntegratedLogin();
    IntegratedLogin(const IntegratedLogin&) = delete;
    IntegratedLogin& operator=(const IntegratedLogin&) = delete;

    struct Step {
        std::string reply;                    // the token for the client; may be empty
        std::optional<std::string> principal; // set once the client is known
    };
    // One token from the client. Throws IntegratedLoginError when the token is refused.
    Step accept(const std::string& token);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace standin
