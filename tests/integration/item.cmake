# The message page and part downloads against Dovecot through lighttpd.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(item ${CMAKE_CURRENT_LIST_DIR}/item_test.py TIMEOUT 600 LABELS sanitized)
qp_integration_test(corpus ${CMAKE_CURRENT_LIST_DIR}/corpus_test.py TIMEOUT 1500)
