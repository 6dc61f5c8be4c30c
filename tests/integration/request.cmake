# The CGI entry under a real lighttpd: GET, multipart upload, switches, bad input.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(request_cgi ${CMAKE_CURRENT_LIST_DIR}/request_cgi_test.py TIMEOUT 300 LABELS sanitized)
