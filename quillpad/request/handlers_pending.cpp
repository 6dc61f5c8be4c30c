// Placeholders for handlers whose subsystem is not built yet: each says on the
// page that the command is not available. Delete a line when the real handler
// exists in its own subsystem folder.
#include <cstdio>
#include <cstdlib>

#include "quillpad/config/log.h"
#include "quillpad/request/dispatch.h"
#include "quillpad/request/handlers.h"

static int pending(const char* name) {
    command_not_available(name);
    return 0;
}

int r_send_auto_login() { return pending("r_send_auto_login"); }
void net_start() {}       // the network layer starts on first use
