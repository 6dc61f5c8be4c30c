# The Debian package: its build dependencies follow the build's. The test that builds and
# installs the package changes the machine and runs apart, in `make deb-test`.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(packaging ${CMAKE_CURRENT_LIST_DIR}/packaging_test.py TIMEOUT 60)
