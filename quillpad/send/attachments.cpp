// Uploaded files as attachment parts: safe part headers and the file
// streamed through base64 straight into the message.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/request/encode.h"
#include "quillpad/send/compose.h"
#include "quillpad/send/outgoing.h"

namespace {

// One read of the upload is 64 KiB.
constexpr size_t kReadChunk = 1 << 16;

bool token_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || strchr("!#$&^_.+-", c) != nullptr;
}

// "type/subtype" as the browser sent it when it is one, else the type that
// says nothing about the content.
std::string safe_type(std::string_view type) {
    // Accepted only when the '/' is neither first nor last, the text is at most 100 characters and
    // every other character is a token character. A second '/' or a parameter fails, e.g.
    // "text/html; charset=x". A good type is lowered, e.g. "Image/PNG" gives "image/png".
    size_t slash = type.find('/');
    bool ok = slash != std::string_view::npos && slash > 0 && slash + 1 < type.size() && type.size() <= 100;
    for (size_t i = 0; ok && i < type.size(); i++)
        if (i != slash && !token_char(type[i])) ok = false;
    if (!ok) return "application/octet-stream";
    std::string t(type);
    for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return t;
}

// The file name without any path (browsers may send a whole path), without
// control characters, cut at a character boundary.
std::string safe_name(std::string_view name) {
    // E.g. "C:\\dir\\a.txt" gives "a.txt".
    size_t cut = name.find_last_of("/\\:");
    if (cut != std::string_view::npos) name = name.substr(cut + 1);
    std::string out;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 32 && c != 127) out += c;
    size_t a = out.find_first_not_of(' ');
    out = a == std::string::npos ? std::string() : out.substr(a, out.find_last_not_of(' ') - a + 1);
    // The cut moves back over UTF-8 continuation bytes so no character is split.
    if (out.size() > FILENAME_MAX_BYTES) {
        size_t end = FILENAME_MAX_BYTES;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) end--;
        out.resize(end);
    }
    // ".", ".." and names that end up empty all become "attachment".
    if (out.empty() || out == "." || out == "..") out = "attachment";
    return out;
}

// A parameter: quoted for an ASCII value, RFC 2231 ("name*=UTF-8''...")
// for one with bytes above 127.
std::string param(const char* name, const std::string& value) {
    // Any byte above 126 selects the RFC 2231 form; e.g. "é" gives name*=UTF-8''%C3%A9. In the
    // quoted form, '"' and '\' get a backslash.
    bool ascii = true;
    for (unsigned char c : value)
        if (c > 126) ascii = false;
    std::string out;
    if (ascii) {
        out = std::string(name) + "=\"";
        for (char c : value) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    static const char hex[] = "0123456789ABCDEF";
    out = std::string(name) + "*=UTF-8''";
    for (unsigned char c : value) {
        if (isalnum(c) || strchr("!#$&+-.^_`|~", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// The same cleaned name goes into both name and filename. Each parameter sits on a continuation
// line that starts with a tab, and every line ends in CRLF.
std::string attachment_headers(std::string_view type, std::string_view file_name) {
    std::string name = safe_name(file_name);
    return "Content-Type: " + safe_type(type) + ";\r\n\t" + param("name", name) +
           "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\t" +
           param("filename", name) + "\r\n";
}

int send_attachment(MessageOut& out, const Upload& u, std::string_view boundary) {
    // With O_NOFOLLOW the open fails on a symbolic link, and a failed open sends nothing and
    // returns 0.
    int fd = open(u.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        f_error(lang_get("temp attach file problem %s %s\n"), u.name.c_str(), strerror(errno));
        return 0;
    }
    // Boundary line, part headers and an empty line must come first; the base64 body follows.
    out.line("--" + std::string(boundary));
    out.lines(attachment_headers(u.type, u.name));
    out.line("");
    Base64Lines b64;
    std::string chunk;
    // Room for a chunk's base64 text plus its line breaks.
    chunk.reserve(kReadChunk / 3 * 4 + kReadChunk / 30 + 16);
    // Static, so the 64 KiB buffer lives outside the stack and is shared by every call.
    static unsigned char buf[kReadChunk];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // An interrupted read is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            f_error(lang_get("temp attach file problem %s %s\n"), u.name.c_str(), strerror(errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        // Cleared before each add, so only this read's encoded text is written.
        chunk.clear();
        b64.add(buf, static_cast<size_t>(n), chunk);
        out.raw(chunk);
        if (out.failed()) {
            imsg("Socket write failed\n");
            ok = false;
            break;
        }
    }
    close(fd);
    chunk.clear();
    // finish runs even after a failure.
    b64.finish(chunk);
    out.raw(chunk);
    // The temporary file is removed whether or not sending succeeded; only a successful removal is
    // logged.
    if (unlink(u.path.c_str()) == 0) imsg("Removing %s %d\n", u.path.c_str(), u.slot);
    // Returns 1 only when every read and every write succeeded.
    return ok && !out.failed();
}
