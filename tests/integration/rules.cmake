# Mail rules, preferences and supervised accounts against real servers.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(rules ${CMAKE_CURRENT_LIST_DIR}/rules_test.py TIMEOUT 600 LABELS sanitized)
qp_integration_test(child ${CMAKE_CURRENT_LIST_DIR}/child_test.py TIMEOUT 600 LABELS sanitized)
