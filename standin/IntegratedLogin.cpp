/*
 * Accepts a client's login by GSSAPI from a service key in a named keytab. The constructor
 * acquires an accepting credential, and accept is then called with each token the client sends.
 * Each call returns the reply token to send back, and once the exchange completes it also returns
 * the client's principal name. State keeps the credential and the security context between calls
 * and releases them when destroyed. Failures are thrown as IntegratedLoginError carrying the
 * library's status text.
 */
#include "IntegratedLogin.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

namespace standin {
namespace {

// The GSSAPI library's text of a status: the major part, then the mechanism's own reason.
std::string statusText(OM_uint32 major, OM_uint32 minor) {
    std::string text;
    // gss_display_status may give several messages for one code; a nonzero context means more
    // follow, so the loop repeats until it is zero, and it stops quietly if a call fails.
    const auto append = [&text](OM_uint32 code, int type) {
        OM_uint32 context = 0;
        do {
            OM_uint32 ignored = 0;
            gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
            if (gss_display_status(&ignored, code, type, GSS_C_NO_OID, &context, &message) !=
                GSS_S_COMPLETE)
                return;
            if (!text.empty())
                text += ": ";
            text.append(static_cast<const char*>(message.value), message.length);
            gss_release_buffer(&ignored, &message);
        } while (context != 0);
    };
    append(major, GSS_C_GSS_CODE);
    // A zero minor code carries no mechanism reason, so only the major text is shown.
    if (minor != 0)
        append(minor, GSS_C_MECH_CODE);
    return text;
}

std::string bufferText(const gss_buffer_desc& buffer) {
    // A zero length gives an empty string without reading value.
    return buffer.length ? std::string(static_cast<const char*>(buffer.value), buffer.length)
                         : std::string();
}

} // namespace

struct IntegratedLogin::State {
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;

    // Each handle is released only when it was set, so a failed acquisition or a login never begun
    // frees nothing.
    ~State() {
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (credential != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&minor, &credential);
    }
};

IntegratedLogin::IntegratedLogin(const std::string& keytab) : state_(std::make_unique<State>()) {
    // The keytab by name, for this credential alone: the process's KRB5_KTNAME stays as it is.
    gss_key_value_element_desc element{"keytab", keytab.c_str()};
    gss_key_value_set_desc store{1, &element};
    OM_uint32 minor = 0;
    const OM_uint32 major =
        gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                              GSS_C_ACCEPT, &store, &state_->credential, nullptr, nullptr);
    if (GSS_ERROR(major))
        throw IntegratedLoginError("the keytab " + keytab +
                                   " gives no service key: " + statusText(major, minor));
}

IntegratedLogin::~IntegratedLogin() = default;

IntegratedLogin::Step IntegratedLogin::accept(const std::string& token) {
    gss_buffer_desc input{token.size(), const_cast<char*>(token.data())};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_name_t client = GSS_C_NO_NAME;
    OM_uint32 minor = 0;
    // The context starts as GSS_C_NO_CONTEXT and is filled by the first call, so later calls
    // continue the same exchange.
    const OM_uint32 major = gss_accept_sec_context(&minor, &state_->context, state_->credential,
                                                   &input, GSS_C_NO_CHANNEL_BINDINGS, &client,
                                                   nullptr, &output, nullptr, nullptr, nullptr);
    Step step;
    // The reply is copied and its buffer freed before major is checked, so it is released on the
    // error path too.
    step.reply = bufferText(output);
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &output);
    if (GSS_ERROR(major)) {
        gss_release_name(&ignored, &client);
        throw IntegratedLoginError(statusText(major, minor));
    }
    // With GSS_S_CONTINUE_NEEDED the principal stays empty and the client must send another token.
    if (major == GSS_S_COMPLETE) {
        gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
        const OM_uint32 shown = gss_display_name(&minor, client, &name, nullptr);
        if (!GSS_ERROR(shown))
            step.principal = bufferText(name);
        gss_release_buffer(&ignored, &name);
        if (GSS_ERROR(shown)) {
            gss_release_name(&ignored, &client);
            throw IntegratedLoginError(statusText(shown, minor));
        }
    }
    // The client name is released on every path that returns.
    gss_release_name(&ignored, &client);
    return step;
}

} // namespace standin
