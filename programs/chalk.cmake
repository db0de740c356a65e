# chalk: the wall door application over the DOS door kit and its FOSSIL layer.
if(TARGET chalk_doorkit_dos AND COMMAND chalk_add_app)
  chalk_add_app(chalk_app_dos chalk_doorkit_dos)
  add_executable(chalk ${CMAKE_CURRENT_LIST_DIR}/chalk_main.cpp)
  target_link_libraries(chalk PRIVATE chalk_app_dos)
endif()
if(TARGET chalk)
  install(TARGETS chalk DESTINATION ${CHALK_INSTALL_DOOR_DIR})
endif()
