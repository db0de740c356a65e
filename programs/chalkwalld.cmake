# The wall service: its logic lives in service/, its main() here.
add_subdirectory(${PROJECT_SOURCE_DIR}/service ${PROJECT_BINARY_DIR}/service)
add_executable(chalkwalld ${CMAKE_CURRENT_LIST_DIR}/chalkwalld.cpp)
target_link_libraries(chalkwalld PRIVATE chalk_api chalk_platform_open_files chalk_platform_service Threads::Threads)
