add_library(chalk_platform_process STATIC ${CMAKE_CURRENT_LIST_DIR}/process.cpp)
target_include_directories(chalk_platform_process PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(chalk_platform_process PUBLIC chalk_platform_files)

if(CHALK_TESTS)
  add_executable(process_test ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp)
  target_link_libraries(process_test PRIVATE chalk_platform_process GTest::gtest_main)
  gtest_discover_tests(process_test)
endif()

# Running a program for its output (cgichalk reads the service's answer).
target_sources(chalk_platform_process PRIVATE ${CMAKE_CURRENT_LIST_DIR}/process_capture.cpp)
# Signals read as messages by the programs that serve (chalkwalld, chalkhost).
target_sources(chalk_platform_process PRIVATE ${CMAKE_CURRENT_LIST_DIR}/signal_queue.cpp)
