// The allowed-users check of a login (setting "valid_user").
#pragma once

// 1 when the user may log in: the setting is empty, or a wildcard list that
// matches the POP3 user name, or "@file" naming a list of allowed names.
int valid_user(const char* user);
