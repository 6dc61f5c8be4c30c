# Sending mail through lighttpd to a real SMTP server; address books on the way.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(send ${CMAKE_CURRENT_LIST_DIR}/send_test.py TIMEOUT 600 LABELS sanitized)
qp_integration_test(forward ${CMAKE_CURRENT_LIST_DIR}/forward_test.py TIMEOUT 600 LABELS sanitized)
qp_integration_test(reply ${CMAKE_CURRENT_LIST_DIR}/reply_test.py TIMEOUT 600 LABELS sanitized)
