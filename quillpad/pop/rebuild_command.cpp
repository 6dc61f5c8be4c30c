// The rebuild_indexes command: every folder index is made again from the
// folder's message files, then the folder page is shown.
#include "quillpad/account/session.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/request/handlers.h"

int r_rebuild_indexes() {
    if (!user_checkauth()) return 0;
    fld_rebuild_all();  // failures are logged per folder; the page shows what was rebuilt
    return f_fld_manage();
}
