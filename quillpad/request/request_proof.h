// Whether a request that changes something came from the user's own pages.
#pragma once

// True when the request itself carries the session token (a form field or
// the query), as the program's own pages and links do. A cookie alone is no
// proof: a browser sends it with requests that other sites start. On false,
// the refusal has been recorded for the page.
bool request_proven();
