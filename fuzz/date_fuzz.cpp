// Date headers: the calendar time used for sorting and the display forms of
// the list and message pages (which also set the numeric date variables).
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/message/parsedate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case([] {},
              [&] {
                  std::string text(fuzz_view(data, size));
                  text = text.substr(0, text.find('\0'));
                  parsedate(text.c_str());
                  h_date_trim(text.c_str());
                  h_date_day(text.c_str());
                  h_date_time(text.c_str());
                  h_date_t24(text.c_str());
                  int h = 0, m = 0, s = 0;
                  get_hour(text.c_str(), &h, &m, &s);
                  get_zone(text.c_str());
                  month_find(text.c_str());
              });
    return 0;
}
