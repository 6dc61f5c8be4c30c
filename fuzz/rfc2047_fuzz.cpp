// Encoded words in header texts, with and without conversion to UTF-8, into
// the display buffer and into small buffers (a cut never splits a character).
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/message/rfc2047.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case([] {},
              [&] {
                  std::string_view in = fuzz_view(data, size);
                  std::string out;
                  decode_rfc1522(in, out, RFC1522_BUF, true);
                  decode_rfc1522(in, out, RFC1522_BUF, false);
                  decode_rfc1522(in, out, 1 + size % 40, true);
                  decode_rfc1522(in, out, 1, true);
                  rfc1522s(in);
              });
    return 0;
}
