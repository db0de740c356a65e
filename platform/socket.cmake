add_library(chalk_platform_socket STATIC ${CMAKE_CURRENT_LIST_DIR}/socket.cpp ${CMAKE_CURRENT_LIST_DIR}/wait_set.cpp)
target_include_directories(chalk_platform_socket PUBLIC ${CMAKE_CURRENT_LIST_DIR})
