// Header lines with continuations, read the three ways the program reads
// them: into an index record as a fetch does, into a part's MIME fields
// (parameters, RFC 2231 pieces, encoded-word file names), and as the stored
// header block that forward and reply use. The values are then trimmed for a
// list column.
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/folder/index.h"
#include "quillpad/message/headers.h"
#include "quillpad/message/line_source.h"
#include "quillpad/message/mime_header.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/send/stored_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case([] {},
              [&] {
                  std::string_view in = fuzz_view(data, size);

                  IdxRec rec;
                  int last_slot = -1;
                  HeaderBlock block;
                  TextLines lines(in);
                  MsgLine l;
                  while (lines.next(l)) {
                      if (l.text.empty()) break;
                      rec_header_line(rec, l.text, &last_slot);
                      if (!header_block_line(l.text)) break;
                      block.line(l.text);
                  }
                  block.finish();
                  parse_params(block.headers().type);

                  for (int slot : {H_SUBJECT, H_FROM, H_DATE, H_CONTENT_TYPE}) {
                      std::string v(rec.get(slot));
                      h_trim(v.c_str(), 1 + static_cast<int>(size % 50));
                  }

                  TextLines again(in);
                  StoredHead head = read_head(again);
                  head.value("subject");
                  head.value("references");
              });
    return 0;
}
