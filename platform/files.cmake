# Descriptors, temporary files and files replaced whole: what every layer
# that writes a file shares (the door, the web page, chalkpost, the service,
# the door host).
add_library(chalk_platform_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_replace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_file.cpp
)
target_include_directories(chalk_platform_files PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
