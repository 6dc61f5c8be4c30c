// A multipart/form-data body. The input's first line is what follows
// "boundary=" in the content type; the rest is the body. Text fields go to
// the form table, files to upload slots in the scratch directory.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case([] {},
              [&] {
                  std::string boundary;
                  std::string_view rest;
                  fuzz_split_line(fuzz_view(data, size), boundary, rest);
                  boundary = boundary.substr(0, boundary.find('\0'));
                  std::string body(rest);
                  FILE* in = fmemopen(body.empty() ? nullptr : body.data(), body.size(), "rb");
                  if (!in) in = fopen("/dev/null", "rb");
                  g.input = in;
                  setenv("CONTENT_TYPE", ("multipart/form-data; boundary=" + boundary).c_str(), 1);
                  setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
                  form_get();
                  for (int i = 0; i < 4; i++) {
                      attach_fname(i);
                      attach_name(i);
                      attach_type(i);
                  }
                  form_find("body");
                  uploads_remove();
                  g.input = nullptr;
                  fclose(in);
                  unsetenv("CONTENT_TYPE");
                  unsetenv("CONTENT_LENGTH");
              });
    return 0;
}
