#include "KerberosSignIn.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5.h>

namespace kuz {
namespace {

// The GSSAPI library's text for a status: the mechanism's reason where it gives one, which
// says more than the generic major status ("Server not found in Kerberos database").
std::string statusText(OM_uint32 major, OM_uint32 minor) {
    const auto text = [](OM_uint32 code, int type) {
        OM_uint32 ignored = 0, context = 0;
        gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
        std::string out;
        if (gss_display_status(&ignored, code, type, GSS_C_NO_OID, &context, &message) ==
            GSS_S_COMPLETE)
            out.assign(static_cast<const char*>(message.value), message.length);
        gss_release_buffer(&ignored, &message);
        return out;
    };
    const std::string mechanism = minor != 0 ? text(minor, GSS_C_MECH_CODE) : std::string();
    return mechanism.empty() ? text(major, GSS_C_GSS_CODE) : mechanism;
}

// The credentials a sign-in would use, released with the object.
class DefaultCredentials {
public:
    DefaultCredentials() {
        major_ = gss_acquire_cred(&minor_, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                  GSS_C_INITIATE, &credentials_, nullptr, nullptr);
    }
    ~DefaultCredentials() {
        OM_uint32 ignored = 0;
        if (credentials_ != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&ignored, &credentials_);
    }
    DefaultCredentials(const DefaultCredentials&) = delete;
    DefaultCredentials& operator=(const DefaultCredentials&) = delete;

    bool present() const { return !GSS_ERROR(major_); }
    bool expired() const {
        return GSS_ROUTINE_ERROR(major_) == GSS_S_CREDENTIALS_EXPIRED ||
               (present() && lifetime() == 0);
    }

private:
    OM_uint32 lifetime() const {
        OM_uint32 minor = 0, seconds = 0;
        if (GSS_ERROR(gss_inquire_cred(&minor, credentials_, nullptr, &seconds, nullptr, nullptr)))
            return 0;
        return seconds;
    }

    OM_uint32 major_ = 0, minor_ = 0;
    gss_cred_id_t credentials_ = GSS_C_NO_CREDENTIAL;
};

// The principal whose tickets the default credential cache holds, also when they have
// expired (GSSAPI then names no one); empty when there is no cache.
std::string cachePrincipal() {
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0)
        return {};
    std::string out;
    krb5_ccache cache = nullptr;
    if (krb5_cc_default(context, &cache) == 0) {
        krb5_principal principal = nullptr;
        if (krb5_cc_get_principal(context, cache, &principal) == 0) {
            char* name = nullptr;
            if (krb5_unparse_name(context, principal, &name) == 0) {
                out = name;
                krb5_free_unparsed_name(context, name);
            }
            krb5_free_principal(context, principal);
        }
        krb5_cc_close(context, cache);
    }
    krb5_free_context(context);
    return out;
}

// The first step of a sign-in to the service: what the driver does first. Empty when it
// succeeds, else the library's reason.
std::string serviceTicketProblem(const std::string& servicePrincipal) {
    OM_uint32 minor = 0, ignored = 0;
    gss_buffer_desc nameText{servicePrincipal.size(), const_cast<char*>(servicePrincipal.data())};
    gss_name_t target = GSS_C_NO_NAME;
    OM_uint32 major = gss_import_name(&minor, &nameText, GSS_KRB5_NT_PRINCIPAL_NAME, &target);
    if (GSS_ERROR(major))
        return statusText(major, minor);
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    gss_buffer_desc token = GSS_C_EMPTY_BUFFER;
    major = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &context, target, GSS_C_NO_OID,
                                 GSS_C_REPLAY_FLAG, 0, GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER,
                                 nullptr, &token, nullptr, nullptr);
    const std::string problem = GSS_ERROR(major) ? statusText(major, minor) : std::string();
    gss_release_buffer(&ignored, &token);
    if (context != GSS_C_NO_CONTEXT)
        gss_delete_sec_context(&ignored, &context, GSS_C_NO_BUFFER);
    gss_release_name(&ignored, &target);
    return problem;
}

} // namespace

std::optional<std::string> kerberosProblem(const std::string& servicePrincipal) {
    const std::string expects = "; the server expects the service principal " + servicePrincipal;
    const DefaultCredentials credentials;
    if (credentials.expired()) {
        // Named from the cache: asked of expired credentials, the GSS library fails and keeps
        // the name it made for the answer (a leak on every such sign-in).
        const std::string who = cachePrincipal();
        return "no Kerberos ticket: " +
               (who.empty() ? std::string("the ticket") : "the ticket of " + who) +
               " has expired: run kinit " + (who.empty() ? std::string("USER@REALM") : who) +
               " again" + expects;
    }
    if (!credentials.present())
        return "no Kerberos ticket: run kinit USER@REALM (or name a keytab in "
               "KRB5_CLIENT_KTNAME)" +
               expects;
    const std::string problem = serviceTicketProblem(servicePrincipal);
    if (!problem.empty())
        return "Kerberos gives no ticket for the service principal " + servicePrincipal + " (" +
               problem +
               "): the server's account must have that service principal name, and the server "
               "be named as in it";
    return std::nullopt;
}

} // namespace kuz
