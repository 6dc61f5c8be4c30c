// Placeholder until the user data code sets its page variables: sets nothing.
#include "quillpad/template/sections.h"

void tpl_init_user_vars() {}
