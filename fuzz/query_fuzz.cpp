// The query string: pairs split at "&", "+" and "%" escapes decoded, the
// "set_" and user-prefixed variables, the newframe command copy.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case([] {},
              [&] {
                  // The environment cannot carry a NUL; -query takes the same path.
                  std::string qs(fuzz_view(data, size));
                  qs = qs.substr(0, qs.find('\0'));
                  g.cl_query = qs;
                  query_get();
                  query_user_prefix();
                  query_log();
                  for (const char* name : {"cmd", "utoken", "set_x", "x", "newframe", "u_name"})
                      query_find(name);
              });
    return 0;
}
