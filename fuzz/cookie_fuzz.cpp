// The Cookie header: each name the program asks for, found and cut at ";",
// bounded in length.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/request/cgilib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case([] {},
              [&] {
                  std::string header(fuzz_view(data, size));
                  header = header.substr(0, header.find('\0'));
                  setenv("HTTP_COOKIE", header.c_str(), 1);
                  for (const char* name : {"utok", "utokc", "fnmid", "fnmsig", "", "u"})
                      get_cookie(name);
                  unsetenv("HTTP_COOKIE");
              });
    return 0;
}
