// Errors as the page shows them: the recorded text encoded for HTML or WML,
// and the error line that emsg writes into the page.
#pragma once

#include <string>

// The recorded error text as page text: encoded for HTML or WML, the line
// breaks between messages kept. f_error takes plain text (a folder name, a
// server's reply as they are); it is encoded here, where it meets the page.
std::string f_error_page_text();
// Puts the page's error writer in the log (qlog.show_error): from then on an
// emsg also writes its text, encoded, into the page. Called at start-up.
void page_error_install();
