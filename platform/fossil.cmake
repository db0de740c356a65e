add_library(chalk_fossil STATIC ${CMAKE_CURRENT_LIST_DIR}/fossil.cpp ${CMAKE_CURRENT_LIST_DIR}/fossil_transmit.cpp)
target_include_directories(chalk_fossil PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(chalk_fossil PUBLIC chalk_platform_stdio)

if(CHALK_TESTS)
  add_executable(fossil_test ${CMAKE_CURRENT_LIST_DIR}/fossil_test.cpp)
  target_link_libraries(fossil_test chalk_fossil GTest::gtest_main)
  gtest_discover_tests(fossil_test)
endif()
