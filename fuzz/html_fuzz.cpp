// The HTML sanitiser: a mail's HTML cleaned with the default switches and with
// every one let in, remote images allowed or blocked, "cid:" addresses turned
// into part links; and the text forms (for phones and quoting, and for texts
// too big to parse), and the style attribute filter.
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/message/html_clean.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case([] {},
              [&] {
                  std::string_view in = fuzz_view(data, size);
                  HtmlCleanOptions strict;
                  strict.cid_url = [](std::string_view cid) {
                      return "?cmd=part&cid=" + std::string(cid.substr(0, 40));
                  };
                  html_clean(in, strict);
                  if (size % 2) {
                      HtmlCleanOptions open = strict;
                      open.allow_script = open.allow_embed = open.allow_form = open.allow_remote =
                          true;
                      html_clean(in, open);
                  }
                  html_to_text(in);
                  html_strip_tags(in);
                  css_clean(in.substr(0, 2000));
              });
    return 0;
}
