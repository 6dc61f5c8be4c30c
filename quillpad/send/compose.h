// The steps of sending a composed message: what the form asks for, the
// uploads, and the writers of the headers, the text parts, the footers and
// the attachments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillpad/send/message_out.h"

inline constexpr int MAX_UPLOADS = 4;
inline constexpr size_t TO_TEXT_MAX = 2047;     // characters of the To text
inline constexpr size_t CONTENT_TYPE_MAX = 99;  // characters of the form's content type
inline constexpr size_t FILENAME_MAX_BYTES = 200;  // bytes of an attachment's file name in the message
inline constexpr size_t FOOTER_LINE_MAX = 501;  // bytes of a footer file's line

// One uploaded file of the request: the program's own temporary file and
// what the browser said about it.
struct Upload {
    int slot = 0;
    std::string path;  // temporary file (never a path the form gave)
    std::string name;  // file name as the browser sent it
    std::string type;  // content type as the browser sent it
    long size = 0;
};

// What the form asks to send, read once.
struct Outgoing {
    std::string to, cc, bcc;  // recipient lists, local names completed
    std::string subject;
    std::string reply;        // the sender's reply address
    bool autocc = false;
    std::string text_type;    // "text/plain" or "text/html"
    std::string line_suffix;  // "<br>" for an HTML text with add_br
    std::string body;         // the text, wrapped
    bool has_html = false;
    std::string html;         // the HTML alternative
    bool addsig = false;
    bool addpgp = false;      // the user's public key ("pgp.sig") after the text
    std::vector<Upload> uploads;
    bool fwd_attachments = false;  // also send the attachments of a stored message
    std::string in_reply_to, references;  // an answer's place in its conversation
    int fwd_fld = 0, fwd_item = 0;
};

// The uploads that are sent: files of 4 bytes or more, while the running
// total stays within umax_attach kilobytes (0: no limit). A file over the
// limit is reported (E19) and removed; files under 4 bytes are ignored.
std::vector<Upload> check_attachments();
// Removes every upload file of the request.
void remove_uploads();

// The mail header lines in their fixed order, each folded and ended by CR LF,
// without the MIME lines.
std::string compose_headers(const Outgoing& m);
// A MIME boundary that none of the texts contains.
std::string make_boundary(std::string_view salt);

// Text part bodies: the lines of the text (with signature and footer) and
// of the HTML alternative.
struct TextLine {
    std::string text;
    bool to_copy = true;  // the signature stays out of the copy
};
std::vector<TextLine> text_part_lines(const Outgoing& m);
std::vector<TextLine> html_part_lines(const Outgoing& m);
// The transfer encoding for a part's lines: "quoted-printable", "8bit" or
// "7bit".
const char* part_encoding(const std::vector<TextLine>& lines, std::string_view boundary);
// Writes the lines in that encoding.
void write_part_lines(MessageOut& out, const std::vector<TextLine>& lines, const char* cte);

// Footer lines of the site's body_add setting.
std::vector<std::string> footer_lines();
std::vector<std::string> body_add_file(std::string_view name);
std::vector<std::string> body_add_spawn(std::string_view command);

// Writes one upload as a base64 part after "--boundary". 0 when the file
// could not be read or the connection failed.
int send_attachment(MessageOut& out, const Upload& u, std::string_view boundary);
// The part headers of an attachment (Content-Type with the name,
// Content-Transfer-Encoding, Content-Disposition), each line ended by CR LF.
std::string attachment_headers(std::string_view type, std::string_view file_name);
// Re-sends the named parts of stored message `item` of folder `fld`.
int forward_attachments(MessageOut& out, std::string_view boundary, int fld, int item);

// Seller texts for the X-Mailer header ("res.dat" in the template directory).
std::string resell(std::string_view key);

// The compose page's own variables (reply folder list, pick lists, the
// address the page was opened for).
void compose_page_vars();
// Shows the compose form (or the template of "page") and starts the
// spelling checker afresh for the new text.
int show_compose(const char* page);

// Recipient fields of the compose and forward forms: a field whose value is
// its own name (a form's hint text) counts as empty; the To text is the pick
// list's choice unless something was typed or nothing was picked.
std::string form_list(const char* name);
std::string form_to_text();
