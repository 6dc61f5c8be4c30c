// The check state between requests: the composed message in "spell.msg"
// and its fields and unknown words in "spell.dat", both in the user's
// directory, and the replacement of one word.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/file_replace.h"
#include "quillpad/account/userdir.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/spell/spell.h"
#include "quillpad/spell/spell_commands.h"

// The check of the current request: read_spell replaces it whole, and spell_change edits it and
// writes both files back from it.
SpellCheck scheck;

namespace {

constexpr size_t kFileMax = 1 << 20;    // bytes read of a check file
constexpr size_t kLineMax = 2047;       // characters of a "spell.dat" line

// A stored value stays on its line: line breaks become blanks.
std::string one_line(std::string_view s, size_t max) {
    // Cuts to max bytes before replacing; spell_change passes npos for no limit.
    std::string out(s.substr(0, max));
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// The log gets the full path and the system error, the page only the file name; the 0 lets callers
// return it directly.
int cannot_write(const char* name) {
    emsg("Could not write %s: %s", user_fname(name).c_str(), strerror(errno));
    f_error(lang_get("Could not write (%s) \n"), name);
    return 0;
}

int cannot_read(const char* name) {
    imsg("Could not read %s: %s", user_fname(name).c_str(), strerror(errno));
    f_error(lang_get("Could not read (%s) \n"), name);
    return 0;
}

// "<number> <rest>": false when the text does not start with a number.
bool take_number(std::string_view& s, long& n) {
    size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 9) i++;
    if (i == 0) return false;
    n = atol(std::string(s.substr(0, i)).c_str());
    s.remove_prefix(i);
    if (!s.empty() && s[0] == ' ') s.remove_prefix(1);
    return true;
}

}  // namespace

bool spell_read_file(const std::string& path, std::string& out, size_t max) {
    // O_NOFOLLOW makes open fail on a symbolic link; bytes past max are not read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    out.clear();
    char buf[16384];
    while (out.size() < max) {
        ssize_t n = read(fd, buf, std::min(sizeof buf, max - out.size()));
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error ends the loop; the bytes read so far are kept and true is
        // returned.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

std::string spell_dat_text(const SpellCheck& c) {
    std::string out;
    const std::pair<const char*, const std::string*> fields[] = {
        {"to", &c.to}, {"cc", &c.cc}, {"bcc", &c.bcc}, {"reply", &c.reply}, {"subject", &c.subject}, {"pgpto", &c.pgpto},
    };
    // One "key value" line per field, even when empty; a word entry reads "word <index> <offset>
    // <text>", e.g. "word 0 17 teh".
    for (const auto& [key, value] : fields) out += std::string(key) + " " + one_line(*value, SPELL_FIELD_MAX) + "\n";
    // Which compose form to go back to: the links of the check page
    // cannot carry it.
    if (!c.fwdedit.empty()) out += "fwdedit " + one_line(c.fwdedit, SPELL_FIELD_MAX) + "\n";
    for (int i = 0; i < SPELL_ATTACH; i++)
        out += "attach " + std::to_string(i) + " " + one_line(c.attach[i], SPELL_FIELD_MAX) + "\n";
    for (size_t i = 0; i < c.words.size(); i++)
        out += "word " + std::to_string(i) + " " + std::to_string(c.words[i].at) + " " +
               one_line(c.words[i].word, kLineMax) + "\n";
    return out;
}

bool spell_dat_parse(std::string_view text, SpellCheck& c) {
    // Only the word list is cleared: a field with no line keeps the value c already had, and
    // unknown keys are skipped.
    c.words.clear();
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // A line is cut at its first carriage return or after kLineMax bytes, whichever comes
        // first.
        line = line.substr(0, std::min(line.find('\r'), kLineMax));
        size_t sp = line.find(' ');
        std::string_view key = line.substr(0, sp);
        std::string_view value = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
        std::string* field = key == "to"        ? &c.to
                             : key == "cc"      ? &c.cc
                             : key == "bcc"     ? &c.bcc
                             : key == "reply"   ? &c.reply
                             : key == "subject" ? &c.subject
                             : key == "pgpto"   ? &c.pgpto
                             : key == "fwdedit" ? &c.fwdedit
                                                : nullptr;
        if (field) {
            *field = std::string(value.substr(0, SPELL_FIELD_MAX));
            continue;
        }
        long n = 0, at = 0;
        if (key == "attach") {
            // take_number reads only digits, so n is never negative; a slot number past the last
            // is ignored.
            if (take_number(value, n) && n < SPELL_ATTACH) c.attach[n] = std::string(value.substr(0, SPELL_FIELD_MAX));
            continue;
        }
        if (key != "word" || !take_number(value, n) || !take_number(value, at)) continue;
        // Entries come numbered in order; a line out of order is not ours.
        if (n != static_cast<long>(c.words.size())) continue;
        // Entries 0 to 998 are kept; reaching entry 999 stops parsing and reports the check as too
        // long.
        if (n >= SPELL_READ_STOP) return false;
        // The rest of the line, blanks included, is the word.
        c.words.push_back(SpellWord{at, std::string(value)});
    }
    return true;
}

int spell_write_msg() {
    std::string data = scheck.text + "\n";
    // file_replace gets "spell.new" as its second path; spell_write_dat passes the same one.
    if (!file_replace(user_fname("spell.msg"), user_fname("spell.new"), data)) return cannot_write("spell.msg");
    return 1;
}

int spell_write_dat() {
    if (!file_replace(user_fname("spell.dat"), user_fname("spell.new"), spell_dat_text(scheck)))
        return cannot_write("spell.dat");
    return 1;
}

int read_spell() {
    // Read into a local so that scheck is untouched when either file cannot be read.
    SpellCheck c;
    if (!spell_read_file(user_fname("spell.msg"), c.text, kFileMax)) return cannot_read("spell.msg");
    // The text was stored with a line end of its own.
    if (!c.text.empty() && c.text.back() == '\n') c.text.pop_back();
    std::string dat;
    if (!spell_read_file(user_fname("spell.dat"), dat, kFileMax)) return cannot_read("spell.dat");
    bool whole = spell_dat_parse(dat, c);
    // A check cut at the word limit is still kept in scheck with its first 999 words, though 0 is
    // returned.
    c.loaded = true;
    scheck = std::move(c);
    if (!whole) {
        f_error(lang_get("Message too long to spell check: (%d words)"), SPELL_READ_STOP);
        return 0;
    }
    return 1;
}

bool spell_word_in_place(const SpellCheck& c, size_t n) {
    if (n >= c.words.size()) return false;
    const SpellWord& w = c.words[n];
    // An offset equal to the text's size passes here; a non-empty word there then fails the
    // compare.
    if (w.at < 0 || static_cast<size_t>(w.at) > c.text.size()) return false;
    // compare() stops at the end of the text, so a word running past it
    // differs.
    return c.text.compare(static_cast<size_t>(w.at), w.word.size(), w.word) == 0;
}

int str_replace(std::string& text, size_t offset, std::string_view old_word, std::string_view new_word) {
    // Only growth is limited; a shorter word may replace any longer one.
    if (new_word.size() > old_word.size() + SPELL_GROW_MAX) {
        f_error("%s", lang_get("str_replace failed as new word too long\n"));
        return 0;
    }
    // The offset is tested first because compare throws out_of_range past the end.
    if (offset > text.size() || text.compare(offset, old_word.size(), old_word) != 0) {
        f_error("%s", lang_get("str_replace failed as old word missing\n"));
        return 0;
    }
    text.replace(offset, old_word.size(), new_word);
    return 1;
}

int spell_change(int n, std::string_view value) {
    if (n < 0 || n >= static_cast<int>(scheck.words.size()) || n > SPELL_READ_STOP) {
        imsg("spell_change: w=%d value invalid", n);
        return -1;
    }
    SpellWord& w = scheck.words[n];
    // Line breaks become blanks and nothing is cut, so the growth limit in str_replace is the only
    // size check.
    std::string new_word = one_line(value, std::string::npos);
    // diff is taken before the capital change, which keeps the length.
    long diff = static_cast<long>(new_word.size()) - static_cast<long>(w.word.size());
    imsg("str replace,  diff %ld val=%s\n", diff, new_word.c_str());
    // A word that began a sentence keeps its capital.
    if (!w.word.empty() && w.word[0] >= 'A' && w.word[0] <= 'Z' && !new_word.empty() && new_word[0] >= 'a' &&
        new_word[0] <= 'z')
        new_word[0] = static_cast<char>(new_word[0] - 'a' + 'A');
    if (!str_replace(scheck.text, static_cast<size_t>(w.at), w.word, new_word)) return 0;
    // Later entries move by diff: "teh" at 10 replaced by "them" gives diff 1, so an entry at 20
    // moves to 21; earlier ones stay.
    for (size_t i = static_cast<size_t>(n) + 1; i < scheck.words.size(); i++) scheck.words[i].at += diff;
    w.word = std::move(new_word);
    // spell.dat is written first; when it fails, spell.msg is not written and 0 is returned.
    return spell_write_dat() && spell_write_msg();
}

// Clears the loaded flag too, so r_spell_show reads the files again.
void spell_check_reset() { scheck = SpellCheck{}; }
