// The "%%do(command)%%" directive: a site's command whose output goes into
// the page. The command runs without a shell (see lib_spawn). Whatever goes
// wrong with the command is logged; the page only ever gets its output.
#include <string>

#include "lib/lib_spawn.h"
#include "quillpad/config/log.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

void tpl_do(const char* command) {
    std::string cmd = tpl_replace_vars(command ? command : "");
    if (cmd.size() > 511) cmd.resize(511);
    // The first line may take a while; later ones get a second, so that the
    // end of a command that is still exiting is not taken for a time-out.
    SpawnOutput out = sp_run(cmd.c_str(), 10, 1, 513);
    for (const std::string& line : out.lines) tpl_write(line);
    if (out.status == 0)
        lmsg("||do(%s)|| failed: %s", cmd.c_str(), out.msg.c_str());
    else if (out.status == -2)
        lmsg("Timeout waiting for output from ||do(%s)||", cmd.c_str());
    else if (out.status < 0)
        lmsg("Error %s reading from ||do(%s)||", out.msg.c_str(), cmd.c_str());
}
