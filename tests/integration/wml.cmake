# The pages a WAP telephone gets: well-formed WML 1.1, only its elements and attributes.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(wml ${CMAKE_CURRENT_LIST_DIR}/wml_test.py TIMEOUT 300)
