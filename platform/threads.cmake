# Threads and the cheapest waits between them: starting a named worker
# thread, and sleeping on a word another thread changes.
add_library(chalk_platform_threads STATIC ${CMAKE_CURRENT_LIST_DIR}/thread_start.cpp ${CMAKE_CURRENT_LIST_DIR}/futex.cpp)
target_include_directories(chalk_platform_threads PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(chalk_platform_threads PUBLIC Threads::Threads)
