# Faults of the mail servers, the disk and the process, and two web servers on one work area.
include(${CMAKE_CURRENT_LIST_DIR}/harness.cmake)
qp_integration_test(peer_faults ${CMAKE_CURRENT_LIST_DIR}/peer_faults_test.py TIMEOUT 300)
qp_integration_test(kill ${CMAKE_CURRENT_LIST_DIR}/kill_test.py TIMEOUT 300)
qp_integration_test(full_disk ${CMAKE_CURRENT_LIST_DIR}/full_disk_test.py TIMEOUT 300)
qp_integration_test(shared_workarea ${CMAKE_CURRENT_LIST_DIR}/shared_workarea_test.py TIMEOUT 400)
