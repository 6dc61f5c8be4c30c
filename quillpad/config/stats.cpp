// Statistics files: one line per login in a file per day, one "+" per page shown.
#include <cstdio>
#include <ctime>
#include <string>

#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"

void log_stats(const char* user, const char* address, int count1, long count2, const char* text) {
    std::string dir = wm_ini_get(I_STATS_PATH);
    if (dir.empty()) return;
    // One file per day in the stats directory, named for example quilpDec05.stats; nothing is
    // written when the stats directory setting is empty.
    std::string path = dir + "/quilp" + mmmdd() + ".stats";
    FILE* f = open_private_append(path);
    if (!f) {
        emsg("log_stats: Open failed for stats file %s", path.c_str());
        return;
    }
    // Each login line starts with the time in seconds since the epoch. A null text is written as
    // an empty field.
    fprintf(f, "%ld %s %s %d %ld %s\n", static_cast<long>(time(nullptr)), user ? user : "",
            address ? address : "", count1, count2, text ? text : "");
    fclose(f);
}

void log_tpl_stat(const char* tpl_name) {
    // Nothing is written unless the stats setting is true.
    if (!ini_true(I_STATS) || !tpl_name) return;
    std::string dir = wm_ini_get(I_STATS_PATH);
    std::string path;
    if (!dir.empty()) {
        // The file goes in the stats directory, or else in the work area with a "stat_" prefix.
        // Each call adds one '+', so the file size is the number of times the page was shown.
        path = dir + "/" + tpl_name + "_tpl.s";
    } else {
        std::string work = wm_ini_get(I_WORKAREA);
        path = (work.empty() ? std::string() : work + "/") + "stat_" + tpl_name + "_tpl.s";
    }
    FILE* f = open_private_append(path);
    if (!f) {
        imsg("Can't log stat access to %s", path.c_str());
        return;
    }
    fputc('+', f);
    fclose(f);
}
