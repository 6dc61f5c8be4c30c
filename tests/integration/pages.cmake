# The first pages under a real lighttpd: login (HTML and WML) with its time code, the
# error page, template names from the request, the url redirect, the source view.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(pages ${CMAKE_CURRENT_LIST_DIR}/pages_test.py TIMEOUT 300 LABELS sanitized)
