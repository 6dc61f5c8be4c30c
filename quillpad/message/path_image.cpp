// Images and the stylesheet of the template set served by path
// ("/quillpad/logo.gif", "/quillpad/style.css"): the last path step names a
// file of the template directory.
#include <cstdio>
#include <string>
#include <strings.h>

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/message/item_page.h"
#include "quillpad/request/handlers.h"
#include "quillpad/request/state.h"
#include "quillpad/template/tpl.h"

int do_gif(const char* path_info) {
    std::string path = path_info ? path_info : "";
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    auto ends = [&](const char* ext) {
        return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ext) == 0;
    };
    // The stylesheet is the same for every page and every user: browsers may keep it an hour.
    std::string head = ends(".css") ? std::string("Content-type: text/css; charset=utf-8\n"
                                                  "X-Content-Type-Options: nosniff\nCache-Control: max-age=3600\n")
                                    : std::string("Content-type: ") + (ends(".jpg") ? "image/jpeg" : "image/gif") +
                                          "\n" + kPartHeaders;
    g.contdone = true;
    FILE* f = tpl_name_ok(name) ? fopen(file_tpl(name.c_str()).c_str(), "rb") : nullptr;
    if (!f) {
        emsg_do(1, (std::string("E20: No such GIF file ") + name + "\n").c_str());
        gwrite(head + "Content-length: 0\n\n");
        return 1;
    }
    gwrite(head + "\n");
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) gwrite(std::string_view(buf, n));
    fclose(f);
    return 1;
}
