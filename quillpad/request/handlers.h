// Command handlers of the other subsystems, as the dispatcher calls them.
// Each returns 1 on success and 0 after recording its error (f_error/emsg).
// A handler not built yet gets a placeholder in handlers_pending.cpp that
// calls command_not_available(name); the subsystem that implements it
// deletes the placeholder.
#pragma once

// Login, logout and sessions (account).
int f_login(int skip_cookie);
int f_login_frames();          // the login page in its frames form ("flogin")
int r_login(int from_pass_file);
int r_logout(int wap);
int user_checkauth();          // 1 when the request belongs to a valid session
int get_user();                // 1 when the request carries a session token
// Preferences, hand-over, password change (account).
int f_config();
int r_config();
int r_send_auto_login();
int f_ch_pass(int slot);
int r_ch_pass();

// Folders and lists (folder).
int f_list();
int f_list_new();
int f_list_held();
int f_list_copy();
int f_list_waste();
int f_stub();
int r_movesel();
int r_moveto(int show_next);
int r_copysel();
int r_delsel(int reject);
int r_delitem(int show_next);
int r_item_del(int fld, int item);  // the form field "item_del_<n>"
int r_empty();
int r_addfrom();
int r_addfroma();
int f_fld_manage();
int r_fld_create();
int r_fld_rename();
int r_fld_delete();
int r_setview();
int r_rebuild_indexes();

// Message display (message).
int f_item();
int f_raw();
int f_nitem(int n);  // the n-th message of the current folder (from 1); outside it the list
int do_gif(const char* path_info);

// Compose, send, reply, forward (send).
int f_send();
int r_send();
int f_reply();
int f_replyall();
int f_forward_edit();
int r_forward();
int r_doforward();

// Address books (abook).
int f_pick();
int r_pick();
int f_edit_abook();
int f_del_abook();

// Supervised accounts and the Porter settings (filter).
int f_child_show();
int r_child(int save);
int r_childx(int save, int release);
int r_child_ar(int accept);
int r_reject();
int f_pconf(int reset);
int r_pconf();
// Translated names of the rule actions (5) and rule headers (7).
void rules_set_names(const char* const* actions, const char* const* headers);

// Spelling checker (spell).
int r_spell_check();
int f_spell_fix();
int r_spell_set();
int r_spell_alt();
int r_spell_add();
int r_spell_edit();
int r_spell_save();
int r_spell_done();
[[noreturn]] void spell_cli();  // the -spell switch

// Administration (admin).
int f_manager();
int r_manager();
int f_showini();
int f_test(const char* program_path);
void auto_purge();

// Templates: the page named by the field "page".
int f_show();

// Request handling: the redirect page of links made from message text.
int r_url();
// Shown here (request): the folder switch.
int f_switch();

// Start-up and end-of-request steps owned by other subsystems.
void pop_slots_init();  // clear the POP3 account slots, delete flags from pop_delete_default
void net_start();       // start the network layer
