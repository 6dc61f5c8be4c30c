// The settings reference: the key table's defaults and descriptions as text
// (`quillpad -settings`) and as the Markdown page docs/settings.md.
#pragma once

#include <string>

// One line per key: name, default ("-" when empty, quoted when it holds
// blanks) and description, in columns.
std::string settings_text();
// docs/settings.md as it must be committed.
std::string settings_markdown();
