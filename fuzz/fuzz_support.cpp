#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/state.h"
#include "quillpad/template/vars.h"

namespace {

struct FuzzState {
    std::string dir;
    bool ready = false;
    IniState settings;  // the defaults, filled once (they ask the system for its name)
};
FuzzState fz;

void remove_dir() {
    if (!fz.dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(fz.dir, ec);
    }
}

}  // namespace

const std::string& fuzz_dir() {
    return fz.dir;
}

void fuzz_setup() {
    if (fz.ready) return;
    fz.ready = true;
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qp_fuzz_XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        perror("fuzz: mkdtemp");
        abort();
    }
    fz.dir = tmpl;
    atexit(remove_dir);
    // As the program does at start-up: a peer that hangs up ends a write, not the process.
    signal(SIGPIPE, SIG_IGN);
    // Pages are written to standard output; the fuzzer reports on standard error.
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        dup2(devnull, STDOUT_FILENO);
        close(devnull);
    }
    unsetenv("QUERY_STRING");
    unsetenv("HTTP_COOKIE");
    unsetenv("CONTENT_TYPE");
    unsetenv("CONTENT_LENGTH");
    ini_clear();
    ini_fill_defaults();
    ini_set(I_WORKAREA, (fz.dir + "/work").c_str());
    ini_set(I_TEMP_AREA, fz.dir.c_str());
    fz.settings = ini;
    fuzz_reset();
}

// libFuzzer calls this once before the first input; so does the replay driver.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

void fuzz_reset() {
    if (!fz.ready) fuzz_setup();
    g = RequestState{};
    g.gcl = true;  // command-line mode: no HTTP header
    qlog = LogState{};
    qlog.pre_ini = false;
    qlog.log_file = fz.dir + "/fuzz.log";
    ini = fz.settings;
    var_clear();
    cgi_reset_for_tests();
    lang_reset_for_tests();
    // The log would only grow; every input starts it anew.
    remove(qlog.log_file.c_str());
}

std::string fuzz_file(const std::string& name, std::string_view bytes) {
    std::string path = fz.dir + "/" + name;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        abort();
    }
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

void fuzz_split_line(std::string_view in, std::string& first, std::string_view& rest) {
    size_t nl = in.find('\n');
    if (nl == std::string_view::npos) {
        first.assign(in);
        rest = {};
        return;
    }
    first.assign(in.substr(0, nl));
    rest = in.substr(nl + 1);
}
