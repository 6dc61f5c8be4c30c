# The owner record of a user directory, through the login.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(owner ${CMAKE_CURRENT_LIST_DIR}/owner_test.py TIMEOUT 120 LABELS sanitized)
