// Fetching new mail into the new-mail folder (folder 0, the local cache of
// the POP3 mailbox), placeholders whose body stays on the server, the body
// on demand, rebuilding folder indexes from message files, and loading a
// message file into the message buffer that the readers walk line by line.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "quillpad/folder/index.h"

// Longest piece of a server line kept in one go before it is continued.
inline constexpr size_t FETCH_LINE_WRAP = 1989;
// Rebuild bounds: names listed per folder, records built.
inline constexpr int REBUILD_MAX_NAMES = 100000;
inline constexpr int REBUILD_MAX_RECS = 5000;

// Work of other parts of the program that the fetch calls when it is there.
// Every hook may be null: the step is then skipped (or done by the default
// noted beside it).
struct FetchHooks {
    // Mail rules on the record at index i of folder 0 (the message was just
    // stored). The return value is not used: rule failures never stop a fetch.
    int (*do_rules)(int i) = nullptr;
    // Supervision: mail between a child and its parent always passes.
    int (*isparent)(const IdxRec& rec) = nullptr;
    // 1 when a pattern of the list matches the record's sender addresses.
    int (*sender_match)(int which_list, const IdxRec& rec) = nullptr;
    // Adds a held message ("fwd_to_parent,") to the index; 1 when added.
    int (*send_to_parent)(IdxRec& rec) = nullptr;
    // Forwards record i of folder 0 to the parent; 1 on success.
    int (*do_parent_fwd)(int i) = nullptr;
    // Drops inbox records no longer on the server; 1 when anything changed.
    // Default: fetch_drop_stale().
    int (*empty_new)() = nullptr;
};
extern FetchHooks fetch_hooks;
enum : int { FETCH_LIST_ACCEPT = 0, FETCH_LIST_REJECT = 1 };

// Process-wide state of the running fetch and counts for the page.
struct FetchState {
    int gnnew = 0;           // messages added to the inbox by this request
    int gnrej = 0;           // messages rejected (deleted on the server) by this request
    int fetched = 0;         // messages downloaded by the running fetch_new
    bool deleted_on_server = false;  // a reject sent "dele" during the listing
    bool broken = false;     // the session was lost and could not be opened again
    std::string info;        // the information message (I5..I11) of the request
    // Server message number of each record added by this listing, by `_id`:
    // a faulty server may give two messages one identity.
    std::map<int, int> listed;
    // Identity of every cached record whose message the listing found still
    // on the server (the "rkeep," mark without touching the record).
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> kept;
};
extern FetchState fetchst;

// The message buffer that display, reply and forward read line by line.
struct MsgBuffer {
    std::string text;
    size_t pos = 0;
    bool at_end = false;
    std::string line;  // the line get_line returned last (at most 2047 bytes)
};
extern MsgBuffer msgbuf;

// Listing: reads folder 0, adds a record for every server message the index
// does not hold, downloads them (fetch_new), writes the index and closes the
// session. Needs an open session (pop_open) for the entry in use. 1, or 0
// when the listing failed and the index on disk was left as it was.
int pop_read();
// Opens entry n and lists it: what the inbox page calls. 1 or 0.
int fetch_account(int n);
// Downloads the records of mainidx flagged "new," (called by pop_read).
int fetch_new();
// Size in bytes of server message n ("list n"); -1 when unknown.
long fetch_size(int index, int n);
// Downloads server message n into the message file of record `index`.
// `dupl`: the file may exist already (a placeholder being replaced). 1, 0,
// or FETCH_HEADERS_ONLY: the message ran past the size the server announced
// (and `pop_message_slack`), so it is kept as a placeholder flagged
// "toolong," whose body is never downloaded.
inline constexpr int FETCH_HEADERS_ONLY = 2;
int fetch_one(int index, int n, bool dupl);
// Writes the placeholder file of record `index`. 1 or 0.
int dummy_one(int index, int n, const std::string& text, long size);
// Downloads the body of placeholder record `index` of mainidx (folder 0). 1 or 0.
int pop_read_rbody(int index);
// During a fetch: deletes the server copy of inbox record `index` when the
// account keeps mail on the server (the record is remote). 1 when deleted.
int fetch_server_delete(int index);
// Deletes server message n as rejected.
void kill_it(const IdxRec& rec, int n);
// Drops inbox records that are no longer on the server; 1 when changed.
int fetch_drop_stale();

// Rebuilds folder n's index from its message files and writes it; the bytes
// found, or -1 on failure.
long fld_idx_rebuild(int folder);
// Rebuilds every folder of the user (the rebuild command's work): empties the
// server-side cache, names folders found on disk, sets the disk use. 1 or 0.
int fld_rebuild_all();
// Removes cached copies of messages that stay on the server; the count removed.
int empty_remote_newmail(bool all, bool purge);
// Puts the rebuild hook in place for the folder index reader.
void fetch_hooks_install();

// Path of message file "m_<id>.dat" of a folder.
std::string fld_item(int folder, int id);
// Loads a message file into the message buffer. 1 or 0 (error recorded).
int get_item(int folder, int item);
// Loads message `id` of a folder for reading: a placeholder of folder 0 gets
// its body from the server first (and the index is written). 1 or 0.
int item_load(int folder, int id);
void msg_add(std::string_view text);
// Next line of the message buffer without its line end, or null at the end.
const char* get_line();
void get_line_rewind();
void get_line_reset();

// The flag word removed from a record's flags; 1 when it was there.
int rec_flag_remove(IdxRec& rec, std::string_view word);
// Fills header slots from one header line (continuations use *last_slot).
void rec_header_line(IdxRec& rec, std::string_view line, int* last_slot);

// Forget everything (tests run several requests in one process).
void fetch_reset();
