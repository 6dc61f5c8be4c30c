// Settings of the Porter anti-spam assistant: the per-user file
// "puser.dat" that this program shows and changes and the assistant (a
// program outside this one) reads, and the site's defaults "pdefault.dat".
#pragma once

#include <string>
#include <string_view>
#include <vector>

// An introduction the assistant offered to an unknown sender.
struct PorterIntro {
    std::string address;  // at most 511 characters
    long sent = 0;        // time sent
    long type = 0;
    long ref = 0;
};

struct PorterUser {
    std::string smtp_address;  // relay the assistant uses, at most 511 characters
    long last_check = 0;       // last run of the assistant
    long check_mins = 60;      // minutes between runs
    long last_report = 0;
    long report_days = 5;      // days between reports
    long hold_days = 5;        // days a held message is held
    long intros_sent = 0;
    long report_id = 0, offer_id = 0;
    long hostiles_removed = 0, current_held = 0;
    // Texts of the messages the assistant sends, one line an item.
    std::vector<std::string> offer, mpoh, report, nir, nirm, inform_friend;
    // Accepted and refused senders, exact and as patterns.
    std::vector<std::string> friends, wild_friends, hostile, wild_hostile;
    std::vector<PorterIntro> intro_data;
    bool pui_changed = false;  // the record must be written
};

inline constexpr size_t PORTER_FIELD_MAX = 511;

// The defaults (the lists empty).
void puser_init(PorterUser& p);
// Empties every list.
void puser_clear(PorterUser& p);
// Reads a settings file into p, adding to its lists; 1 when it was read.
int puser_read(PorterUser& p, const std::string& path);
// The file's text, lines ended by CR LF.
std::string puser_text(const PorterUser& p, const char* writer);
// Writes p to path when pui_changed is set (through a temporary file and a
// rename); 1 on success or when there was nothing to write.
int puser_write(PorterUser& p, const std::string& path, const char* writer);
// The user's "puser.dat", and the work area's "pdefault.dat".
std::string puser_file(std::string_view user);
std::string puser_default();
