# What the wall service needs of the machine beyond sockets: a password read
# from the terminal without echo, and a file's permission bits.
add_library(chalk_platform_service STATIC
  ${CMAKE_CURRENT_LIST_DIR}/file_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password_input.cpp
)
target_include_directories(chalk_platform_service PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
