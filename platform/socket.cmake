add_library(chalk_platform_socket STATIC ${CMAKE_CURRENT_LIST_DIR}/socket.cpp ${CMAKE_CURRENT_LIST_DIR}/wait_set.cpp)
target_include_directories(chalk_platform_socket PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(chalk_platform_socket PUBLIC chalk_platform_fd_wait)
