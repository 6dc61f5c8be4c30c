// The TLS settings: pop_tls, smtp_tls, tls_optional, tls_ca_file, tls_verify.
#include "quillpad/pop/tls_policy.h"

#include <strings.h>

#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"

namespace {

TlsPolicy policy_for(int mode_key, const char* key_name) {
    TlsPolicy p;
    const char* mode = wm_ini_get(mode_key);
    p.mode = tls_mode_from(mode);
    if (p.mode == TlsMode::tls && strcasecmp(mode, "tls") != 0) imsg("%s: \"%s\" is read as tls\n", key_name, mode);
    p.optional = ini_true(I_TLS_OPTIONAL);
    p.options.ca_file = wm_ini_get(I_TLS_CA_FILE);
    // Only an explicit "no" turns checking off; an empty value keeps it.
    const char* verify = wm_ini_get(I_TLS_VERIFY);
    p.options.verify = *verify == '\0' || !setting_says_no(verify);
    return p;
}

}  // namespace

TlsPolicy pop_tls_policy() { return policy_for(I_POP_TLS, "pop_tls"); }

TlsPolicy smtp_tls_policy() { return policy_for(I_SMTP_TLS, "smtp_tls"); }
