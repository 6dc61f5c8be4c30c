// Loading a stored message into the message buffer, and reading it back line
// by line (display, reply and forward).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/pop/fetch.h"
#include "quillpad/pop/tcplib.h"

namespace {
// Cap on the bytes get_line copies out of one line; the rest of a longer line is skipped, not
// returned as a further line.
constexpr size_t LINE_MAX_BYTES = 2047;
}

// Reserving 10000 bytes up front means the many small appends from get_item rarely make the
// message buffer reallocate.
void msg_add(std::string_view text) {
    if (msgbuf.text.capacity() < 10000) msgbuf.text.reserve(10000);
    msgbuf.text.append(text);
}

void get_line_rewind() {
    msgbuf.pos = 0;
    msgbuf.at_end = false;
}

void get_line_reset() {
    msgbuf = MsgBuffer{};
}

// The returned pointer is into msgbuf.line, so it stays valid only until the next get_line or
// reset. For example, "a\r\nb" gives "a", then "b" (setting at_end), then nullptr.
const char* get_line() {
    const std::string& t = msgbuf.text;
    if (msgbuf.at_end) return nullptr;
    size_t pos = msgbuf.pos;
    // A single LF at the current position is passed over before the line starts.
    if (pos < t.size() && t[pos] == '\n') pos++;
    if (pos >= t.size()) {
        msgbuf.pos = t.size();
        msgbuf.at_end = true;
        return nullptr;
    }
    size_t end = t.find_first_of("\r\n", pos);
    size_t next;
    if (end == std::string::npos) {
        end = t.size();
        next = end;
        msgbuf.at_end = true;  // the rest, once
    } else if (t[end] == '\r') {
        // CR LF ends a line; a CR alone does too, without eating what follows it.
        next = end + 1;
        if (next < t.size() && t[next] == '\n') next++;
    } else {
        next = end + 1;
    }
    size_t len = end - pos;
    msgbuf.line.assign(t, pos, len < LINE_MAX_BYTES ? len : LINE_MAX_BYTES);
    msgbuf.pos = next;
    return msgbuf.line.c_str();
}

// The file is read in pieces of up to 501 bytes. Only a piece ending in LF has that LF turned into
// CR LF, so a line longer than 501 bytes is appended piece after piece with no break between them.
// total counts file bytes, not buffer bytes.
int get_item(int folder, int item) {
    std::string path = fld_item(folder, item);
    FILE* f = fopen(path.c_str(), "re");
    if (!f) {
        f_error(lang_get("Can't read item file (%s) (%s) \n"), path.c_str(), strerror(errno));
        return 0;
    }
    get_line_reset();
    char buf[502];
    size_t total = 0;
    // Pieces of at most 501 bytes; a piece that ends a line gets CR LF.
    for (;;) {
        size_t n = 0;
        int c = 0;
        while (n < 501 && (c = getc(f)) != EOF) {
            buf[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        if (n == 0) break;
        total += n;
        bool eol = buf[n - 1] == '\n';
        if (eol) n--;
        msg_add(std::string_view(buf, n));
        if (eol) msg_add("\r\n");
        if (c == EOF) break;
    }
    fclose(f);
    imsg("Read message %d bytes\n", static_cast<int>(total));
    // Any connection input still held in net.rest is dropped once the message is loaded.
    readln_clear();
    return 1;
}

// The index is reread when another folder is current or the id is not found in it. For folder 0, a
// record flagged "rbody," first has its body fetched. The index is written whether or not that
// fetch succeeded, and the id is then taken again from the record.
int item_load(int folder, int id) {
    if (fldst.curfld != folder || fld_findid(id) < 0) {
        if (!fld_readxov(folder)) return 0;
    }
    int i = fld_findid(id);
    if (i >= 0 && folder == 0) {
        IdxRec* r = fld_getrec(i);
        if (r->has_flag("rbody,")) {
            int ok = pop_read_rbody(i);
            fld_write(folder);
            if (!ok) return 0;
            id = fld_get_id(i);
        }
    }
    return get_item(folder, id);
}
