# A site as a new administrator sets it up: the README's installation, the first sign-ins.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(install ${CMAKE_CURRENT_LIST_DIR}/install_test.py TIMEOUT 300)
qp_integration_test(first_hour ${CMAKE_CURRENT_LIST_DIR}/first_hour_test.py TIMEOUT 300)
