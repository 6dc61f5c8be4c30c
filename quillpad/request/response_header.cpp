// The HTTP response header, and the button test of forms.
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"

int do_content() {
    if (g.contdone || g.gcl) return 1;
    g.contdone = true;
    std::string h;
    if (g.gwml) h += "Cache-Control: no-cache\n";
    if (g.g_ispost && !ini_true(I_CACHE_POSTS)) h += "Pragma: no-cache\nCache-Control: no-cache\n";
    std::string type = wm_ini_get(I_CONTENT_TYPE);
    if (type.empty()) type = g.gwml ? "text/vnd.wap.wml\nCache-control: no-cache" : "text/html";
    std::string suffix;
    // An empty charset parameter is not valid HTTP: pages without a message
    // character set carry none.
    if (ini_true(I_SET_CHARSET) && !g.charset.empty()) suffix = "; charset=\"" + g.charset + "\"";
    h += "Content-type: " + type + suffix + "\n";
    h += g.page_headers;
    static const char* const names[3] = {"Serve cookie1: %s", "Serve Cookie2 %s", "Serve Cookie3 %s"};
    for (int i = 0; i < 3; i++) {
        const std::string& line = g.cookie_lines[i];
        if (line.empty()) continue;
        if (log_topic("cookie")) tmsg(names[i], line.c_str());
        h += line;
        if (line.back() != '\n') h += '\n';
    }
    h += "\n";
    gwrite(h);
    return 1;
}

bool ispressed(const char* name) {
    if (!name) return false;
    if (*form_find(name)) {
        imsg("p=%s", name);
        return true;
    }
    std::string x = std::string(name) + ".x";
    if (*form_find(x.c_str())) {
        imsg("p=%s", x.c_str());
        return true;
    }
    return false;
}
