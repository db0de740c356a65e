# The machine underneath the door kits: console model and its terminal
# mirror, keyboard, clock and waits, files, speaker.
add_library(chalk_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_mirror.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cp437.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hangup_signal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard_tty.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_end.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speaker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wait.cpp
)
target_include_directories(chalk_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(chalk_platform PUBLIC chalk_platform_files chalk_platform_fd_wait)

# In-memory doubles for the kits' tests: fake clock, scripted keyboard.
add_library(chalk_platform_testing INTERFACE)
target_link_libraries(chalk_platform_testing INTERFACE chalk_platform)

if(CHALK_TESTS)
  add_executable(platform_test
    ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_mirror_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_decoder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminal_test.cpp
  )
  target_link_libraries(platform_test chalk_platform_testing GTest::gtest_main)
  gtest_discover_tests(platform_test)
endif()
