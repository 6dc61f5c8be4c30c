# Fetching new mail against Dovecot; the cache checks run in test_pop.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(fetch ${CMAKE_CURRENT_LIST_DIR}/fetch_test.py TIMEOUT 900)
