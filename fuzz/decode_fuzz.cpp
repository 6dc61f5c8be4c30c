// The body decoders: base64 (streaming and bounded), quoted-printable and
// uuencode lines, and a part body of each transfer encoding fed line by line
// in pieces as the message reader hands them over.
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/message/decode.h"
#include "quillpad/message/headers.h"
#include "quillpad/message/line_source.h"
#include "quillpad/message/mime64.h"

// Each input runs once inside fuzz_case with no extra reset, and all of its output is thrown away.
// The streaming base64 decoder gets the input in two pieces split at size / 2 (for 5 bytes, 2 then
// 3), so decoding must carry across a feed boundary before finish. The same bytes then go to a
// bounded decode into a 7-byte buffer, an unbounded decode, and a C-string decode of the text
// before the first NUL. For each of the four Cte values, every line is passed to the uuencode and
// quoted-printable line helpers and to a fresh BodyDecoder, and finish gets true only for
// Cte::none.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case([] {},
              [&] {
                  std::string_view in = fuzz_view(data, size);
                  std::string out;

                  B64Stream b64;
                  size_t half = size / 2;
                  b64.feed(in.substr(0, half), out);
                  b64.feed(in.substr(half), out);
                  b64.finish(out);

                  char small[7];
                  decode_base64(in, small, sizeof small);
                  std::string whole;
                  decode_base64(in, whole);
                  std::string text(in.substr(0, in.find('\0')));
                  decode_base64s(text.c_str());

                  for (Cte cte : {Cte::none, Cte::base64, Cte::qp, Cte::uuencode}) {
                      BodyDecoder body(cte);
                      std::string bytes;
                      TextLines lines(in);
                      MsgLine l;
                      while (lines.next(l)) {
                          std::string name;
                          uu_begin(l.text, name);
                          uu_end(l.text);
                          std::string piece;
                          decode_quote(l.text, piece);
                          decode_uu(l.text, piece);
                          body.line(l.text, l.eol, bytes);
                      }
                      body.finish(bytes, cte == Cte::none);
                  }
                  cte_of(text);
              });
    return 0;
}
