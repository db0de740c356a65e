# chalkw: the wall door application over the Win32 door kit.
if(TARGET chalk_app_win32)
  add_executable(chalkw ${CMAKE_CURRENT_LIST_DIR}/chalkw_main.cpp)
  target_link_libraries(chalkw PRIVATE chalk_app_win32)
  chalk_door_link(chalkw)
endif()
if(TARGET chalkw)
  install(TARGETS chalkw DESTINATION ${CHALK_INSTALL_DOOR_DIR})
endif()
