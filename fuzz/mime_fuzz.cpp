// A stored message: the MIME walk over its file, the body as the message page
// renders it (for reading, with parts inline, on a phone, quoted for a reply,
// in the message's own charset, paged by a small budget and continued), and
// every part delivered as a download (MIME parts, the whole body, uuencoded
// files inside text).
#include <algorithm>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/message/item_body.h"
#include "quillpad/message/item_page.h"
#include "quillpad/message/line_source.h"
#include "quillpad/message/mime_tree.h"
#include "quillpad/request/encode.h"

namespace {
class StringSink : public BodySink {
   public:
    void write(std::string_view t) override { out += t; }
    long sent() const override { return static_cast<long>(out.size()); }
    std::string out;
};

BodyOptions page_options() {
    BodyOptions o;
    o.part_url = [](int part, std::string_view name) {
        return "?cmd=part&p=" + std::to_string(part) + "&n=" + pct_encode(name);
    };
    o.encode_line = [](std::string_view s) { return text_encode(s); };
    return o;
}

void render(LineSource& src, const MimeTree& tree, const BodyOptions& o) {
    StringSink sink;
    BodyResult r = render_body(src, tree, o, sink);
    // The next page of a cut body starts where this one stopped.
    for (int pages = 0; r.more && pages < 3; pages++) {
        BodyOptions next = o;
        next.roffset = r.next_offset;
        StringSink more;
        r = render_body(src, tree, next, more);
    }
}

void reset_item() {
    item = ItemState{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case(reset_item, [&] {
        item.path = fuzz_file("m_1.dat", fuzz_view(data, size));
        FileLines src;
        if (!src.open(item.path)) return;
        mime_scan(src, item.tree);
        item.loaded = true;

        BodyOptions reading = page_options();
        render(src, item.tree, reading);

        BodyOptions inline_parts = page_options();
        inline_parts.inline_parts = inline_parts.all_headers = inline_parts.msie =
            inline_parts.show_tiff = true;
        inline_parts.budget = 200 + static_cast<long>(size % 3000);
        render(src, item.tree, inline_parts);

        BodyOptions phone = page_options();
        phone.wml = true;
        phone.convert = false;
        render(src, item.tree, phone);

        BodyOptions quote = page_options();
        quote.quote = true;
        quote.prefix = "> ";
        render(src, item.tree, quote);

        for (const MimePart& p : item.tree.parts) part_display_name(p, 1);
        int last = std::min(item.tree.max_number, 40);
        for (int part = 1; part <= last; part++) show_article_part(part);
        show_article_part(kWholeBodyPart);
        int uu = uu_first_number(item.tree);
        show_article_part(uu);
        show_article_part(uu + 1);
        show_raw();
    });
    return 0;
}
