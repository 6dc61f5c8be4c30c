// The `url` command: links made from message text point here, and this page
// sends the browser on to the address.
#include <strings.h>

#include <string>
#include <string_view>

#include "quillpad/config/log.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"

namespace {

// Only web and file-transfer addresses are followed: a "javascript:" or
// "data:" address from a crafted link must never reach the refresh.
bool redirect_allowed(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://", "ftp://"})
        if (url.size() > scheme.size() && strncasecmp(url.data(), scheme.data(), scheme.size()) == 0)
            return true;
    return false;
}

}  // namespace

int r_url() {
    std::string url = form_find("url");
    if (!redirect_allowed(url)) {
        f_error("Invalid address %s", url.c_str());
        return 0;
    }
    if (!g.gcl) {
        gprintf("Content-type: text/html\n\n");
        g.contdone = true;
    }
    gprintf("<html><head><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=%s\"></head><body></body></html>\n",
            value_encode(url).c_str());
    return 1;
}
