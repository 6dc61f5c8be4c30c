# POP3 password change at a POPPASS service.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(ch_pass ${CMAKE_CURRENT_LIST_DIR}/ch_pass_test.py TIMEOUT 300 LABELS sanitized)
