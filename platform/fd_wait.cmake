add_library(chalk_platform_fd_wait STATIC ${CMAKE_CURRENT_LIST_DIR}/fd_wait.cpp)
target_include_directories(chalk_platform_fd_wait PUBLIC ${CMAKE_CURRENT_LIST_DIR})
