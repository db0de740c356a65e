add_executable(cgichalk ${CMAKE_CURRENT_LIST_DIR}/cgichalk.cpp)
target_link_libraries(cgichalk PRIVATE chalk_cgi)
