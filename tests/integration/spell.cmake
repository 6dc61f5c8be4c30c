# The spelling checker and the Porter settings through lighttpd, against Dovecot and the SMTP sink.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(spell ${CMAKE_CURRENT_LIST_DIR}/spell_test.py TIMEOUT 300 LABELS sanitized)
