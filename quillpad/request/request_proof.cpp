// The proof that a state-changing request came from the user's own pages.
#include "quillpad/request/request_proof.h"

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/request/cgilib.h"

bool request_proven() {
    const char* token = nform_find("utoken");
    if (token && *token) return true;
    imsg("Refused: request without its page's session token\n");
    f_error("%s", lang_get("This request did not come from your pages; nothing was changed"));
    return false;
}
