# Requests from other sites (cookie only) and the stored POP3 password, against Dovecot.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(csrf ${CMAKE_CURRENT_LIST_DIR}/csrf_test.py TIMEOUT 600 LABELS sanitized)
