# Hand-over between two sites sharing a directory, against Dovecot.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(handover ${CMAKE_CURRENT_LIST_DIR}/handover_test.py TIMEOUT 300)
