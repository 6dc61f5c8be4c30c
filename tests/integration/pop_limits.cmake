# Limits of one request's POP3 conversation, against fake servers.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(pop_limits ${CMAKE_CURRENT_LIST_DIR}/pop_limits_test.py TIMEOUT 300)
