# The caller's line on standard input and output (both door kits).
add_library(chalk_platform_stdio STATIC ${CMAKE_CURRENT_LIST_DIR}/stdio_line.cpp)
target_include_directories(chalk_platform_stdio PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(chalk_platform_stdio PUBLIC chalk_platform_fd_wait)
