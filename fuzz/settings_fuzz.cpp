// The settings file: "key value" lines, comments, vhost sections, the
// structured keys (match, work, auto_login, tpl_set, vhost_match, body_add)
// and host:port values split when the defaults are filled in.
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case([] {},
              [&] {
                  std::string path = fuzz_file("site.ini", fuzz_view(data, size));
                  ini_clear();
                  ini.vhost = "mail.example.test";
                  ini_read_file(path.c_str());
                  ini_fill_defaults();
                  for (int k = 0; k < I_LAST; k++) {
                      wm_ini_get(k);
                      ini_true(k);
                  }
                  get_tpl_dir();
              });
    return 0;
}
