add_library(chalk_platform_serial STATIC ${CMAKE_CURRENT_LIST_DIR}/serial.cpp)
target_include_directories(chalk_platform_serial PUBLIC ${CMAKE_CURRENT_LIST_DIR})
