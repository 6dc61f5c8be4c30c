# Login, sessions and logout against Dovecot, directly and through lighttpd.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(login ${CMAKE_CURRENT_LIST_DIR}/login_test.py TIMEOUT 300 LABELS sanitized)
