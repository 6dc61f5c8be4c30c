// What the site asks of TLS for its POP3 accounts and its SMTP relay.
#pragma once

#include "quillpad/config/tls_mode.h"
#include "quillpad/pop/tls_stream.h"

struct TlsPolicy {
    TlsMode mode = TlsMode::off;
    bool optional = false;  // starttls: a server without it is used plain
    TlsOptions options;
};

TlsPolicy pop_tls_policy();
TlsPolicy smtp_tls_policy();
