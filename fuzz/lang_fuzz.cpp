// The language file: pairs of lines (English, translation), comments, "\n"
// and "\r" escapes, an empty line ending it. Translations are used as printf
// formats, so every text is then written the way the program writes it.
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case(
        [] {},
        [&] {
            std::string path = fuzz_file("site.lang", fuzz_view(data, size));
            lang_read(path.c_str());
            lmsg(lang_get("E14: There was an error retrieving message %d from POP host."), 7);
            lmsg(lang_get("E16: Cannot create (%s) (%s) \n"), "path", "reason");
            lmsg(lang_get("E19: Attach file %d (%s) %d kbytes too large to send\n"), 1, "a.txt",
                 20);
            lmsg(lang_get("Cannot connect to SMTP host (%s:%d:%d) %s"), "host", 25, 3, "refused");
            lmsg(lang_get("Cannot delete folder %s as it contains %d items\n"), "Projects", 4);
            lmsg("%s", lang_get("Move"));
            lmsg("%s", lang_find("Inbox"));
        });
    return 0;
}
