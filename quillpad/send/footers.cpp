// The site's footer under every sent message (setting body_add): a line of
// text, the lines of a file in the template directory ("@name"), the output
// of a command ("~command"), or the form's own footer ("from_template").
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/lib_spawn.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/send/compose.h"
#include "quillpad/template/tpl.h"

namespace {

// Drops every CR and LF anywhere in the string, not only at its end.
std::string without_line_ends(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

}  // namespace

// Returns an empty list and logs a message for a name that could leave the template directory or
// that cannot be opened.
std::vector<std::string> body_add_file(std::string_view name) {
    if (name.find('\\') != std::string_view::npos) {
        imsg("body_add_file: \\ not allowed in body_add @");
        return {};
    }
    if (name.find('/') != std::string_view::npos) {
        imsg("body_add_file: / not allowed in body_add @");
        return {};
    }
    if (name.find("..") != std::string_view::npos) {
        imsg("body_add_file: .. not allowed in body_add @");
        return {};
    }
    std::string path = tpl_dir() + "/" + std::string(name);
    FILE* f = fopen(path.c_str(), "re");
    if (!f) {
        imsg("body_add_file: unable to open body_add file (%.200s) (%.200s)\n", path.c_str(), strerror(errno));
        return {};
    }
    std::vector<std::string> out;
    // fgets keeps at most FOOTER_LINE_MAX bytes, including the line end. A line of up to 500
    // characters plus its LF is read whole.
    char buf[FOOTER_LINE_MAX + 1];
    while (fgets(buf, sizeof buf, f)) {
        std::string line = buf;
        bool whole = !line.empty() && line.back() == '\n';
        out.push_back(without_line_ends(line));
        // A final line with no LF at end of file also lands here, and the skip loop stops at EOF
        // at once.
        if (!whole) {  // a longer line: its rest is dropped
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {}
        }
    }
    fclose(f);
    return out;
}

std::vector<std::string> body_add_spawn(std::string_view command) {
    std::string cmd(command);
    SpawnOutput r = sp_run(cmd.c_str(), 10, 0, 512);
    std::vector<std::string> out;
    // A status of 0 means the command could not be run, and nothing is returned. With -2 (timeout)
    // or -1 (read error), the lines gathered before the stop are still kept.
    if (r.status == 0) {
        tmsg("body_add_spawn: spawn (%.200s) failed: %.200s", cmd.c_str(), r.msg.c_str());
        return out;
    }
    for (const std::string& l : r.lines) out.push_back(without_line_ends(l));
    if (r.status == -2) imsg("body_add_spawn: Timeout waiting for output from (%.200s)", cmd.c_str());
    else if (r.status == -1) imsg("body_add_spawn: pipe closed=109/err %.200s reading from (%.200s)", r.msg.c_str(), cmd.c_str());
    return out;
}

// The first character of the setting picks the source. Any other value is sent as a single footer
// line as it stands.
std::vector<std::string> footer_lines() {
    std::string v = wm_ini_get(I_BODY_ADD);
    if (v.empty()) return {};
    if (v[0] == '@') return body_add_file(std::string_view(v).substr(1));
    if (v[0] == '~') return body_add_spawn(std::string_view(v).substr(1));
    if (v == "from_template") {
        std::vector<std::string> out;
        for (const std::string& l : form_lines("body_add")) out.push_back(l);
        return out;
    }
    return {v};
}
