# Reads that wait at most until a deadline (the CGI program's form body).
add_library(chalk_platform_timed_read STATIC ${CMAKE_CURRENT_LIST_DIR}/timed_read.cpp)
target_include_directories(chalk_platform_timed_read PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(chalk_platform_timed_read PUBLIC chalk_platform_fd_wait)
