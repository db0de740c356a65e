# The wall service: its logic lives in service/, its main() here.
add_subdirectory(${PROJECT_SOURCE_DIR}/service ${PROJECT_BINARY_DIR}/service)
add_executable(chalkwalld ${CMAKE_CURRENT_LIST_DIR}/chalkwalld.cpp)
target_link_libraries(chalkwalld PRIVATE chalk_api chalk_http_server chalk_platform_open_files chalk_platform_process chalk_platform_service Threads::Threads)
install(TARGETS chalkwalld DESTINATION ${CHALK_INSTALL_BIN_DIR})
chalk_install_help(chalkwalld)
# Its state folder and configuration folder; a users file already there is
# never replaced (an upgrade keeps the logins).
install(DIRECTORY DESTINATION ${CHALK_STATE_DIR})
install(CODE "set(users \"\$ENV{DESTDIR}${CHALK_CONFIG_DIR}/users\")
  if(NOT EXISTS \"\${users}\")
    file(INSTALL ${PROJECT_SOURCE_DIR}/docs/samples/users DESTINATION \"${CHALK_CONFIG_DIR}\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()")
# The operators' samples: the systemd unit, the proxies in front of several instances.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/service/samples/ DESTINATION ${CHALK_INSTALL_SHARE_DIR}/samples)
