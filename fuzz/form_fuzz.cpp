// A URL-encoded form body: pairs read from the stream up to CONTENT_LENGTH,
// decoded, line ends converted; then the lookups commands use on it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case([] {},
              [&] {
                  std::string body(fuzz_view(data, size));
                  FILE* in = fmemopen(body.empty() ? nullptr : body.data(), body.size(), "rb");
                  if (!in) in = fopen("/dev/null", "rb");
                  g.input = in;
                  setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
                  // Announce more than is sent now and then: the reader must stop at the end.
                  setenv("CONTENT_LENGTH", std::to_string(size + (size % 3 == 0 ? 7 : 0)).c_str(),
                         1);
                  form_get();
                  form_user_prefix();
                  clear_vars();
                  form_lines("body");
                  form_true("remember");
                  form_findn("u_");
                  std::string name, value;
                  for (int i = 0; form_get_pair(i, name, value); i++) form_findi(name.c_str(), i);
                  g.input = nullptr;
                  fclose(in);
                  unsetenv("CONTENT_TYPE");
                  unsetenv("CONTENT_LENGTH");
              });
    return 0;
}
