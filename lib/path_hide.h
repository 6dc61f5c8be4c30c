// Server paths out of texts that a visitor sees.
//
// An error line names the file it failed on ("Could not write index
// /srv/qp/work/ab/cd/user/index.dat ..."). The log keeps that; a page shows
// only the file's own name, so a visitor learns nothing of the layout of the
// server (the work area, the template folder, the temporary folder).
#pragma once

#include <string>
#include <string_view>

// Every absolute path in text (a word that starts with "/" and has a second
// "/") becomes "…/" followed by its last part. Addresses ("http://...") and
// relative names ("a/b") are left as they are.
std::string hide_server_paths(std::string_view text);
