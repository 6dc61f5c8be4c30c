# The inbox and folder commands against Dovecot through lighttpd.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(folder_list ${CMAKE_CURRENT_LIST_DIR}/folder_list_test.py TIMEOUT 600 LABELS sanitized)
