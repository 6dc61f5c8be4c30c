// Start-up hooks whose subsystem needs no work at start-up.
#include "quillpad/request/handlers.h"

void net_start() {}  // the network layer starts on first use
