# Browser tests: every tests/e2e/*.test.js runs under node's test runner as one ctest
# (label e2e), with the environment of the integration tests (QP_BIN, QP_ARTIFACTS, ...).
# Screenshots go to <build>/test-artifacts/screenshots. Needs `npm ci` in tests/e2e and
# Debian's chromium (scripts/install-deps.sh does both).
include(${CMAKE_CURRENT_LIST_DIR}/../integration/harness.cmake)

find_program(QP_NODE node)
file(GLOB QP_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.test.js)
foreach(js ${QP_E2E_TESTS})
  get_filename_component(name ${js} NAME_WE)
  add_test(NAME e2e.${name} COMMAND ${QP_NODE} --test ${js}
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(e2e.${name} PROPERTIES LABELS e2e TIMEOUT 300
    ENVIRONMENT "${QP_TEST_ENV}")
endforeach()
