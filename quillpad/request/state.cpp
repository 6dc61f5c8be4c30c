// Request-wide state and small helpers used everywhere.
#include "quillpad/request/state.h"

#include <cstdlib>
#include <cstring>

RequestState g;

char* qp_strdup(const char* s) { return s ? strdup(s) : nullptr; }

FILE* request_input() { return g.input ? g.input : stdin; }
