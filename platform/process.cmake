add_library(chalk_platform_process STATIC ${CMAKE_CURRENT_LIST_DIR}/process.cpp)
target_include_directories(chalk_platform_process PUBLIC ${CMAKE_CURRENT_LIST_DIR})
