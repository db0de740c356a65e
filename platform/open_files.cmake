# The process's limit on open descriptors, for the wall service.
add_library(chalk_platform_open_files STATIC ${CMAKE_CURRENT_LIST_DIR}/open_files.cpp)
target_include_directories(chalk_platform_open_files PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
