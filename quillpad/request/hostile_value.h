// Request values that must never reach a page, however they are encoded:
// the test behind dropping such a value instead of storing it.
#pragma once

#include <string_view>

// True when the value opens an element ("<script", "</x", "<!", "<?"),
// carries an attribute that runs script or loads something ("onload=",
// "style=", "href=", ... at its start or after a blank, quote or slash), or
// is an address whose scheme is not http, https or mailto. Prose such as
// "Re: lunch" or "W11: ..." is not an address: a scheme must be followed by
// something other than a blank, except the schemes that run script, which
// are refused whatever follows.
bool request_value_hostile(std::string_view value);
