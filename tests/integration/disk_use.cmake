# The stored disk-use figure against the files, through lighttpd and Dovecot.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(disk_use ${CMAKE_CURRENT_LIST_DIR}/disk_use_test.py)
