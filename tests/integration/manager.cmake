# The site manager's page, mass updates, deletion and purges (Dovecot for the purges).
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(manager ${CMAKE_CURRENT_LIST_DIR}/manager_test.py TIMEOUT 600)
