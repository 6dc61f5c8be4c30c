// The recorded error on the page: its variables, and the end-of-request step
// that shows the error page or hands the request on.
#pragma once

// Sets the page's error variables from the recorded text: `error` (every
// message, encoded), `error_code` (the first code, "W11"), and for the
// failures people meet at sign-in `error_plain` in plain words; when the
// page must offer the sign-in form again, `signin` with what the form
// needs (`tcode`, `pophost`, the user name as typed).
// Called by tpl_show for every page.
void f_error_vars();
// Sets `error` only (the end-of-request step, before the error page).
void f_error_set();
// After the command: with an error recorded, runs the command named by the
// field `error_do` once (1: dispatch again), or shows the error page (0).
int f_error_do();
