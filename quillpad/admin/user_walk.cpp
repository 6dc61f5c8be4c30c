// The walk over every user directory of the work area, as both naming
// methods lay them out: "n_xx/yy/<encoded name>" or "u_<xx>/<name>".
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/nhash.h"
#include "lib/wild.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/admin/admin.h"

namespace {

constexpr size_t kUpperMax = 3000;   // entries taken per upper level
constexpr size_t kLowerMax = 20000;  // user directories taken per lowest directory

bool is_dir(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sub-directories of dir matching the pattern; hidden entries never count.
std::vector<std::string> subdirs(const std::string& dir, std::string_view pattern, size_t max) {
    std::vector<std::string> names;
    wild_find2(dir, pattern, names, max);
    std::vector<std::string> out;
    for (std::string& n : names)
        if (!n.empty() && n[0] != '.' && is_dir(dir + n)) out.push_back(dir + n + "/");
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

int user_walk(std::string_view wildcard, const std::function<void(const std::string& dir)>& visit) {
    // The work area, and the directories of the "work" ranges of names.
    std::vector<std::string> roots = {file_work("")};
    for (const IniWork& w : ini.work) {
        std::string r = file_work2(w.dir, "");
        if (std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
    }
    int visited = 0;
    auto users_in = [&](const std::string& dir, std::string_view pattern) {
        for (const std::string& u : subdirs(dir, pattern, kLowerMax)) {
            visit(u.substr(0, u.size() - 1));
            visited++;
        }
    };
    for (const std::string& root : roots) {
        if (hash_method() == 2) {
            // Names are stored encoded: the pattern is encoded the same way.
            std::string pattern = rencodew(wildcard);
            for (const std::string& top : subdirs(root, "n_*", kUpperMax))
                for (const std::string& mid : subdirs(top, "*", kUpperMax)) users_in(mid, pattern);
        } else {
            for (const std::string& top : subdirs(root, "u_*", kUpperMax)) users_in(top, wildcard);
        }
    }
    return visited;
}

std::string user_dir_of_name(std::string_view name) {
    // A name from a list or a form never climbs out of the work area.
    if (name.empty() || name[0] == '.' || name.find_first_of("/\\") != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return {};
    return user_dir(name);
}
