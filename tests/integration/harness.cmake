# Integration tests: Python scripts (stdlib unittest on /usr/bin/python3) that drive the
# built programs against real peers started by tests/integration/harness.
#
# Another fragment in this folder registers its scripts with
#   include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
#   qp_integration_test(cgi_entry ${CMAKE_CURRENT_LIST_DIR}/cgi_entry_test.py)
# Each script gets QP_BIN, QP_WHERE_BIN, QP_BUILD_DIR, QP_SOURCE_DIR, QP_ARTIFACTS and
# PYTHONPATH (so `import harness` works) in its environment.
include_guard(GLOBAL)

set(QP_PYTHON /usr/bin/python3 CACHE FILEPATH "Python for the integration tests (Debian's, with python3-aiosmtpd)")
set(QP_ARTIFACTS_DIR ${CMAKE_BINARY_DIR}/test-artifacts)

set(QP_TEST_ENV
  "QP_BIN=$<TARGET_FILE:quillpad>"
  "QP_WHERE_BIN=$<TARGET_FILE:qpwhere>"
  "QP_BUILD_DIR=${CMAKE_BINARY_DIR}"
  "QP_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "QP_ARTIFACTS=${QP_ARTIFACTS_DIR}"
  "PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/integration"
  "PYTHONDONTWRITEBYTECODE=1")

# qp_integration_test(NAME SCRIPT [TIMEOUT seconds] [LABELS extra...])
function(qp_integration_test name script)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME integration.${name} COMMAND ${QP_PYTHON} ${script}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(integration.${name} PROPERTIES
    LABELS "integration;${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${QP_TEST_ENV}")
endfunction()

qp_integration_test(harness_selftest ${CMAKE_CURRENT_LIST_DIR}/harness_selftest.py TIMEOUT 120)
