// Message identity on the POP3 server: UIDL, or Message-ID / Date from the
// headers for servers without UIDL, and deleting one message by identity.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "lib/nhash.h"
#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/message/headers.h"
#include "quillpad/pop/pop_session.h"
#include "quillpad/pop/tcplib.h"
#include "quillpad/template/vars.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits "<number> <identity>" at blanks or tabs.
void split_uidl_line(const std::string& line, int& number, std::string& id) {
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) i++;
    size_t start = i;
    while (i < line.size() && !is_blank(line[i])) i++;
    number = atoi(line.substr(start, i - start).c_str());
    while (i < line.size() && is_blank(line[i])) i++;
    start = i;
    while (i < line.size() && !is_blank(line[i])) i++;
    id = line.substr(start, i - start);
}

void read_uidl_list() {
    bool trace = log_topic("uidl_reply");
    while (readln()) {
        const std::string& line = net.reason;
        if (line == ".") return;
        if (trace) tmsg("<- %s", line.c_str());
        int n = 0;
        std::string id;
        split_uidl_line(line, n, id);
        // The rest of a huge mailbox is not used, but its lines must still be
        // read up to the closing ".", or they would be taken for later replies.
        if (n > POP_MAX_MSGS) continue;
        if (n < 1) continue;
        if (id.empty()) {
            pops.map_uidl[n] = "Bad UIDL line";
            tmsg(lang_get("E8: Bad uidl line in message %d\n"), n);
            continue;
        }
        for (int k = 1; k < n; k++) {
            if (pops.map_uidl[k] == id) {
                tmsg(lang_get("Faulty POP: Duplicate uidl msgs %d,%d,%s"), k, n, id.c_str());
                break;
            }
        }
        pops.map_uidl[n] = id;
    }
}

}  // namespace

int get_uidl() {
    if (pops.nstat_done) return pops.nstat;
    for (auto& s : pops.map_uidl) s.clear();
    pops.nstat_done = true;
    pops.nstat = 0;

    tcp_printf(net.sk, "stat\r\n");
    int count = 0;
    if (readok()) count = net.reason.size() > 4 ? atoi(net.reason.c_str() + 4) : 0;
    if (log_topic("stat_reply")) tmsg("<- %s", net.reason.c_str());
    if (count < 0) count = 0;

    if (count > 0) {
        tcp_printf(net.sk, "uidl\r\n");
        if (readok()) {
            read_uidl_list();
        } else if (net.reason.empty()) {
            count = 0;  // no answer at all
        } else {
            var_set("nouidl", "WARNING: you should use a pop server that supports UIDL");
            if (!get_mid(count)) count = 0;
        }
    }
    pops.nstat = count;
    return count;
}

int get_mid(int count) {
    if (count > POP_MAX_MSGS) count = POP_MAX_MSGS;
    bool trace = log_topic("top_reply");
    for (int n = 1; n <= count; n++) {
        tcp_printf(net.sk, "top %d 0\r\n", n);
        bool ok = readok();
        if (trace) tmsg("<- %s", net.reason.c_str());
        if (net.reason.empty()) {
            imsg("get_mid: top %d failed", n);
            return 0;
        }
        if (!ok) return 1;  // the remaining numbers stay without identity
        std::string msgid, date;
        bool first = true;
        while (readln()) {
            const std::string& line = net.reason;
            if (line == ".") break;
            if (first && line.compare(0, 4, "-ERR") == 0) {
                imsg("get_mid: top %d failed", n);
                return 0;
            }
            first = false;
            std::string v;
            if (head_get("message-id:", v, line)) msgid = v;
            else if (head_get("date:", v, line)) date = v;
        }
        std::string id = msgid;
        if (id.empty()) {
            imsg("Message had no msgid or uidl, you should upgrade your pop server\n");
            for (char c : date)
                if (!isspace(static_cast<unsigned char>(c))) id += c;
        }
        makenice(id);
        pops.map_uidl[n] = id;
    }
    return 1;
}

int find_uidl(std::string_view uidl) {
    int last = pops.nxov > 0 ? pops.nxov : POP_MAX_MSGS;
    if (last > POP_MAX_MSGS) last = POP_MAX_MSGS;
    for (int i = 0; i <= last; i++)
        if (!pops.map_uidl[i].empty() && pops.map_uidl[i] == uidl) return i;
    return -1;
}

int r_delpop(bool remote, std::string_view uidl) {
    if (!remote) return 0;
    if (xu.xuser.empty()) {
        f_error("%s", lang_get("Username or password failed\n"));
        return 0;
    }
    if (!pop_open(0)) return 0;
    get_uidl();
    std::string id(uidl);
    int n = find_uidl(id);
    if (n < 0) {
        f_error(lang_get("Message not found on pop server (%s) maybe it has been deleted"), id.c_str());
        return 0;
    }
    imsg("Deleting message %d %s\n", n, id.c_str());
    tcp_printf(net.sk, "dele %d\r\n", n);
    if (!readok()) {
        f_error(lang_get("Unable to delete item (%s)"), net.reason.c_str());
        return 0;
    }
    return 1;
}
