// Writers of the template sections whose content comes from other parts of
// the program. The engine collects a section's block (tpl.item_tpl,
// tpl.rules_tpl) and calls the writer at the section's end marker.
//
// Until a writer exists, a placeholder in quillpad/template/placeholder_*.cpp
// writes nothing. Whoever implements a writer deletes its placeholder in the
// same commit: a duplicate definition then fails the link loudly instead of
// one of the two being picked silently.
#pragma once

// Message list of the current folder, one item per message (tpl.item_tpl).
void tpl_show_list();
// Folder list with totals (tpl.item_tpl).
void tpl_show_flist();
// Rules table of the preferences page (tpl.rules_tpl).
void tpl_show_rules();
// Body of the current message: for reading (quote off, "\n"), quoted for a
// reply ("\n"), or quoted for a form ("<br>").
void tpl_show_item(bool quote, const char* line_end);
// The text of the message the compose form answers, quoted, each line ended
// by line_end (the quote directives of the compose and forward forms).
void tpl_show_quoted(const char* line_end);
// Address book editor for the named book.
void tpl_show_abook(const char* book);
// Standard page variables that need the user's data (user_dir, real_name,
// sort_on, poplist, fld, disk use ...); called by tpl_init for every page.
void tpl_init_user_vars();
