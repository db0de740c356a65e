# chalkhost: the door host that stands in for BBS software in tests and the demo.
add_executable(chalkhost
  ${CMAKE_CURRENT_LIST_DIR}/chalkhost/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chalkhost/door_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chalkhost/telnet_greet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chalkhost/charset.cpp
)
target_include_directories(chalkhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/chalkhost)
target_link_libraries(chalkhost PRIVATE chalk_platform_socket chalk_platform_process chalk_platform_fd_wait
  chalk_platform_relayed_line chalk_platform chalk_wall Threads::Threads)
install(TARGETS chalkhost DESTINATION ${CHALK_INSTALL_BIN_DIR})
chalk_install_help(chalkhost)
