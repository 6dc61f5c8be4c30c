// Template text: variable references in every form (plain, "esc", "left"),
// conditions nested and unbalanced, "set", includes (of itself, so the depth
// bound is met), list and rules sections, another separator than "%%", and
// variables holding hostile request text.
//
// The "do(" directive runs a command. A fuzzer must never run whatever it
// happens to spell, so every "(" of the input becomes "[" before the page is
// shown: the directive is then never recognised (its test is on the text of
// the template itself; values substituted into a line are not read again as
// directives).
#include <algorithm>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/template/tpl.h"
#include "quillpad/template/vars.h"

namespace {
void reset_page() {
    tpl = TplState{};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case(reset_page, [&] {
        std::string text(fuzz_view(data, size));
        std::replace(text.begin(), text.end(), '(', '[');
        std::string dir = fuzz_dir() + "/tpl";
        fuzz_file("tpl/page.tpl", text);
        ini_set(I_TEMPLATES, dir.c_str());
        if (size % 2) ini_set(I_SEPARATOR, "||");
        var_set("name", "Alice & <Bob>");
        var_set_request("subject", "\"><script>alert(1)</script>");
        var_set_request("u_sig", "caf\xc3\xa9 \xe2\x82\xac line\nbreak");
        var_set_text("server", "mail.example.test");
        var_set("self", "page.tpl");
        tpl_show("page");
    });
    return 0;
}
