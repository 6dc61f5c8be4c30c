// multipart/form-data bodies: text fields and file uploads into temporary files.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/config/wm_ini.h"
#include "quillpad/request/cgi_tables.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/state.h"

extern char** environ;

namespace {

constexpr int kSlots = 4;
constexpr size_t kLineMax = 400;      // a body line ends after a newline or at 400 bytes
constexpr size_t kTextGrowMax = 59601;  // text is appended while shorter than this
constexpr size_t kTextMax = 59999;

struct UploadSlot {
    std::string path;  // temporary file, chosen on first use
    std::string name;  // file name the browser sent
    std::string type;  // content type of the part
    bool keep = false;  // a command took the file over
};
std::array<UploadSlot, kSlots> slots;

// Bytes of uploaded files this request may write: the "upload_limit" setting
// in kbytes (0: no limit).
long upload_cap() {
    long kb = atol(wm_ini_get(I_UPLOAD_LIMIT));
    return kb > 0 ? kb * 1024 : -1;
}

int slot_of(int i) { return (i >= 0 && i < kSlots) ? i : 0; }

std::string cut511(std::string_view s) { return std::string(s.substr(0, 511)); }

// A value after "name=" / "filename=" / "boundary=": quoted up to the next
// double quote, else up to a blank, ";", "," or newline.
std::string attr_value(std::string_view s) {
    if (!s.empty() && s[0] == '"') {
        size_t end = s.find('"', 1);
        return std::string(s.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    }
    size_t end = s.find_first_of(" ;,\r\n");
    return std::string(s.substr(0, end));
}

// Offset of `key` in the lower-cased line; "name=" must not be the tail of "filename=".
size_t find_attr(const std::string& lower, const char* key) {
    size_t klen = strlen(key);
    for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
        if (strcmp(key, "name=") == 0 && at >= 4 && lower.compare(at - 4, 4, "file") == 0) continue;
        return at + klen;
    }
    return std::string::npos;
}

// One body line: up to and including a newline, or kLineMax bytes; never past
// the remaining CONTENT_LENGTH.
bool read_body_line(FILE* in, long& remaining, std::string& line) {
    line.clear();
    while (remaining > 0 && line.size() < kLineMax) {
        int c = getc(in);
        if (c == EOF) {
            remaining = 0;
            break;
        }
        remaining--;
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

// Trace lines of one form (the `form` log topic): a body of many small parts
// must not turn into an endless log.
constexpr int kTraceLines = 200;

struct MimeReader {
    std::string sep, closing;
    bool logging = false;
    int logged = 0;
    int traced = 0;

    bool trace() {
        if (!logging) return false;
        if (++traced <= kTraceLines) return true;
        if (traced == kTraceLines + 1) tmsg("Form trace ends after %d lines", kTraceLines);
        return false;
    }
    bool in_headers = true;
    int slot = 0;
    std::string field, filename;
    std::string text;
    bool file_part = false;
    int fd = -1;
    std::string held;  // line end held back until another body line follows
    long uploaded = 0;     // bytes written to upload files so far
    long cap = upload_cap();
    bool over = false;     // the uploads went over the cap: none is kept

    void add_field(const std::string& value) {
        if (field.empty()) return;
        std::string v = value;
        if (v.size() > 1) v.resize(v.size() - 2);
        if (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
        if (!form_store(field, v)) {
            tmsg("Too many entries in form ignoring rest");
            return;
        }
        if (trace())
            tmsg("Form field {%s} = {%s}", field.c_str(), is_secret_name(field) ? "****" : v.substr(0, 200).c_str());
    }

    // Past the cap the current file is emptied and every later one is
    // skipped, so a request cannot fill the disk.
    void over_cap() {
        over = true;
        if (fd >= 0) close(fd);
        fd = -1;
        unlink(slots[slot].path.c_str());
        slots[slot].name.clear();
        emsg("Uploads over upload_limit (%ld kbytes): not kept", cap / 1024);
        f_error(lang_get("The files sent are larger than this site accepts (%ld kbytes); they were not kept\n"),
                cap / 1024);
    }

    void write_file(const std::string& data) {
        if (fd < 0 || data.empty()) return;
        if (cap >= 0 && uploaded + static_cast<long>(data.size()) > cap) return over_cap();
        uploaded += static_cast<long>(data.size());
        size_t off = 0;
        while (off < data.size()) {
            ssize_t n = write(fd, data.data() + off, data.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }

    void finish_part() {
        bool was_file = file_part;
        if (file_part) {
            if (held == "\r") write_file(held);  // a lone CR was data, not the line break
            held.clear();
            if (fd >= 0) close(fd);
            fd = -1;
            add_field(slots[slot].path + "\r\n");
        } else {
            add_field(text);
        }
        field.clear();
        filename.clear();
        text.clear();
        file_part = false;
        if (was_file) slot = (slot + 1) % kSlots;
    }

    void open_upload() {
        if (over) {
            slots[slot].name.clear();
            return;
        }
        std::string path = attach_fname(slot);
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) emsg("Can't open temp file for attachment %s (%s)", path.c_str(), strerror(errno));
    }

    void header_line(const std::string& line) {
        if (line == "\r\n" || line == "\n" || line.compare(0, 2, "\r\r") == 0) {
            in_headers = false;
            return;
        }
        if (logging) tmsg("Mime Headers %s", line.c_str());
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        bool continuation = line[0] == ' ' || line[0] == '\t';
        if (!continuation) {
            if (lower.find("content-type: ") != std::string::npos && line.size() > 14) {
                std::string_view t = std::string_view(line).substr(14);
                slots[slot].type = cut511(t.substr(0, t.find_first_of(";\r\n")));
            }
            if (lower.find("content-disposition:") == std::string::npos) return;
        }
        size_t at = find_attr(lower, "name=");
        if (at != std::string::npos) field = cut511(attr_value(std::string_view(line).substr(at)));
        at = find_attr(lower, "filename=");
        if (at != std::string::npos) filename = cut511(attr_value(std::string_view(line).substr(at)));
        if (!filename.empty() && !file_part) {
            file_part = true;
            slots[slot].name = filename;
            open_upload();
        }
    }

    void body_line(std::string line) {
        if (file_part) {
            std::string data = held + line;
            held.clear();
            size_t keep = 0;
            if (data.size() >= 2 && data.compare(data.size() - 2, 2, "\r\n") == 0)
                keep = 2;
            else if (!data.empty() && data.back() == '\r')
                keep = 1;
            held = data.substr(data.size() - keep);
            data.resize(data.size() - keep);
            write_file(data);
            return;
        }
        if (text.size() >= kTextGrowMax) return;
        if (line.size() >= 3 && line.compare(line.size() - 3, 3, "\r\r\n") == 0) line.erase(line.size() - 3, 1);
        text.append(line, 0, kTextMax - text.size());
    }
};

}  // namespace

int form_get_mime(const char* content_type) {
    std::string_view ct = content_type ? content_type : "";
    MimeReader r;
    r.logging = log_topic("form");
    std::string boundary;
    size_t at = ct.find("boundary=");
    if (at == std::string_view::npos) {
        emsg(lang_get("E9: Can't find boundary in mime contents %s"), std::string(ct).c_str());
        for (char** e = environ; e && *e; e++) tmsg("%s", mask_secret_fields(*e).c_str());
        boundary = "none";
    } else {
        boundary = attr_value(ct.substr(at + 9));
    }
    if (r.logging) tmsg("Got boundary (%s) \n", boundary.c_str());
    r.sep = "--" + boundary;
    r.closing = r.sep + "--";

    const char* cl = getenv("CONTENT_LENGTH");
    long remaining = cl ? atol(cl) : 0;
    FILE* in = request_input();
    bool text_stdin = ini_true(I_TEXT_STDIN);
    std::string line;
    bool closed = false;
    while (read_body_line(in, remaining, line)) {
        if (text_stdin && line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
            line.erase(line.size() - 2, 1);
        if (r.logging && r.logged < 100 && r.trace()) {
            tmsg("Line length %d %s", static_cast<int>(line.size()),
                 (!r.in_headers && is_secret_name(r.field)) ? "****" : line.c_str());
            r.logged += static_cast<int>(line.size());
        }
        if (line.compare(0, r.closing.size(), r.closing) == 0) {
            r.finish_part();
            closed = true;
            break;
        }
        if (line.compare(0, r.sep.size(), r.sep) == 0) {
            r.finish_part();
            r.in_headers = true;
            if (r.trace()) tmsg("Found Boundary %s", line.c_str());
            continue;
        }
        if (r.in_headers)
            r.header_line(line);
        else
            r.body_line(line);
    }
    // A body cut short still gives what arrived: the current part is kept
    // whole (no separator follows, so a held line break is data).
    if (!closed && (!r.field.empty() || r.file_part)) {
        if (r.file_part) {
            r.write_file(r.held);
            r.held.clear();
        } else {
            // finishing drops the line break that comes before a separator
            if (r.text.size() < 2 || r.text.compare(r.text.size() - 2, 2, "\r\n") != 0) r.text += "\r\n";
        }
        r.finish_part();
    }
    if (r.fd >= 0) close(r.fd);
    if (r.logging) tmsg("cl = %d\n", static_cast<int>(remaining));
    return 1;
}

// ---- upload slots ----

const char* attach_fname(int i) {
    UploadSlot& s = slots[slot_of(i)];
    if (s.path.empty()) {
        std::string dir = wm_ini_get(I_TEMP_AREA);
        if (dir.empty()) dir = wm_ini_get(I_WORKAREA);
        std::string tmpl = (dir.empty() ? std::string() : dir + "/") + "atXXXXXX";
        int fd = mkstemp(tmpl.data());  // exclusive creation, mode 0600
        if (fd >= 0) {
            close(fd);
            s.path = tmpl;
        } else {
            s.path = "attach" + std::to_string(slot_of(i)) + ".tmp";
        }
    }
    return s.path.c_str();
}

void uploads_remove() {
    for (UploadSlot& s : slots) {
        if (s.path.empty() || s.keep) continue;
        if (unlink(s.path.c_str()) == 0) imsg("Removed upload %s\n", s.path.c_str());
        s.name.clear();
    }
}

void attach_keep(int i) { slots[slot_of(i)].keep = true; }

const char* attach_name(int i) { return slots[slot_of(i)].name.c_str(); }
const char* attach_type(int i) { return slots[slot_of(i)].type.c_str(); }

void upload_reset_for_tests() { slots = {}; }
