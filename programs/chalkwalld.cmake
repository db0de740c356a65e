# The wall service: its logic lives in service/, its main() here.
add_subdirectory(${PROJECT_SOURCE_DIR}/service ${PROJECT_BINARY_DIR}/service)
add_executable(chalkwalld ${CMAKE_CURRENT_LIST_DIR}/chalkwalld.cpp)
target_link_libraries(chalkwalld PRIVATE chalk_api chalk_platform_open_files chalk_platform_service Threads::Threads)

# For operators: cmake --install puts the program, its --help text, the
# service guide and the sample proxy and systemd files in place.
include(GNUInstallDirs)
install(TARGETS chalkwalld RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "execute_process(COMMAND \"${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/chalkwalld\" --help
                              OUTPUT_FILE \"${CMAKE_BINARY_DIR}/chalkwalld.txt\")")
install(FILES ${CMAKE_BINARY_DIR}/chalkwalld.txt ${PROJECT_SOURCE_DIR}/docs/service.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/service/samples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples)
