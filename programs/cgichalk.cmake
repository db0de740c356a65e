add_executable(cgichalk ${CMAKE_CURRENT_LIST_DIR}/cgichalk.cpp)
target_link_libraries(cgichalk PRIVATE chalk_cgi)
# In the web server's folder for it: cgichalk reads cgichalk.cfg beside itself.
install(TARGETS cgichalk DESTINATION ${CHALK_WEB_DIR})
