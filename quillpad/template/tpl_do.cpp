// The "%%do(command)%%" directive: a site's command whose output goes into
// the page. The command runs without a shell (see lib_spawn).
#include <string>

#include "lib/lib_spawn.h"
#include "quillpad/config/log.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

void tpl_do(const char* command) {
    std::string cmd = tpl_replace_vars(command ? command : "");
    if (cmd.size() > 511) cmd.resize(511);
    SPT* sp = sp_do(cmd.c_str());
    if (!sp) {
        emsg("||do(%s)|| failed: %s", cmd.c_str(), sp_msg(nullptr));
        return;
    }
    char line[513];
    int timeout = 10;  // the first line may take a while, the rest must be waiting
    while (true) {
        int n = sp_gets(sp, line, sizeof line, timeout);
        if (n == -2) {
            imsg("Timeout waiting for output from ||do(%s)||", cmd.c_str());
            break;
        }
        if (n < 0) {
            if (!sp->eof) imsg("Error %s reading from ||do(%s)||", sp_msg(sp), cmd.c_str());
            break;
        }
        tpl_write(std::string_view(line, static_cast<size_t>(n)));
        timeout = 0;
    }
    sp_close(&sp);
}
