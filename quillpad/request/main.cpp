// The CGI entry point: one process serves one request.
#include "quillpad/request/state.h"

int main(int argc, char** argv) { return request_main(argc, argv); }
