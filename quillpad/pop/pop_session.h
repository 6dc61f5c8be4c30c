// The POP3 session of one request: open and log in for one of the user's POP
// accounts, close it, and give every server message a stable identity (its
// UIDL, or a substitute made from its headers) so that cached copies and
// folder index records can refer to server messages across requests.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Highest server message number read: a larger mailbox is handled as if it
// held this many messages.
inline constexpr int POP_MAX_MSGS = 50000;

// Identity of server message 1..nstat (index 0 unused), and for each identity
// the lowest number that has it, so that looking one up costs the same for a
// mailbox of ten messages or of fifty thousand. The table grows with the
// numbers used: most requests never talk to a server.
class UidlMap {
public:
    std::string& operator[](size_t n) {
        if (n >= slots_.size()) slots_.resize(n + 1);
        return slots_[n];
    }
    // Stores the identity of number n; false when a lower number already has it.
    bool assign(size_t n, std::string id);
    // Lowest number whose identity is `id`, or -1.
    int lowest(std::string_view id) const;
    // Numbers sharing their identity with another (a faulty server).
    bool shared(size_t n) const { return n < shared_.size() && shared_[n]; }
    size_t size() const { return slots_.size(); }
    void clear();
    auto begin() { return slots_.begin(); }
    auto end() { return slots_.end(); }

private:
    std::vector<std::string> slots_;
    std::unordered_map<std::string, int> first_;
    std::vector<bool> shared_;
};

struct PopState {
    int curpop = -1;       // account entry whose connection is open on net.sk
    UidlMap map_uidl;
    bool nstat_done = false;  // stat/uidl already run on this connection
    int nstat = 0;            // messages on the server, as get_uidl found them
    int nxov = 0;             // messages the running fetch examined; 0 outside one
    bool gbad = false;        // a POP login failed
    bool refused = false;     // the server answered the user or password with a refusal
    std::string xpass_crypt;  // fingerprint of the password the server accepted
    std::string xdomain_set;  // mail domain chosen at login (set_domain), or empty
    int port0 = -1;           // the "port" setting read once (entry 0)
    int smtp_port = -1;       // the "smtp_port" setting read once
};
extern PopState pops;

// Opens and logs in the session for account entry n; 1, or 0 after an error
// was reported.
int pop_open(int n);
// Ends the session with "quit".
void pop_close();
// Checks a user name and password against host and port; 1 when both are
// accepted. The connection stays open.
int pop_open_check(const char* user, const char* pass, const char* host, int port = 110);
// Number of messages on the server; fills map_uidl once per connection.
int get_uidl();
// Identities from "top n 0" headers for servers without UIDL; 1 or 0.
int get_mid(int count);
// Server message number whose identity equals uidl exactly, or -1.
int find_uidl(std::string_view uidl);
// Account entry 0..5 whose host and user equal the texts exactly, or -1.
int popid(std::string_view host, std::string_view user);

// Host, port and mail-domain choice from the settings and the account table.
std::string get_host(int n);
int pop_port(int n);
std::string pop_sport(int n);
int get_port();
std::string get_smtphost();
int get_smtp_port();
std::string get_domain();
void set_domain(std::string_view text);
// Start of a request: the six account slots empty, delete flags from
// "pop_delete_default".
void pop_slots_init();
bool no_trash();
// Removes trailing blanks, tabs, CR and LF in place.
std::string& trim(std::string& text);
char* trim(char* text);

// Deletes a folder item's message on the server: only for an item kept on the
// server (`remote`), found by its stored identity. 1 when deleted.
int r_delpop(bool remote, std::string_view uidl);

// Forget everything (tests run several sessions in one process).
void pop_reset();
