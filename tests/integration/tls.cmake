# Mail servers over TLS: Dovecot and the SMTP sink with a CA made by the test.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(tls ${CMAKE_CURRENT_LIST_DIR}/tls_test.py TIMEOUT 300)
