# chalkpost: sends the post a door left behind, keeps what cannot go now.
add_executable(chalkpost ${CMAKE_CURRENT_LIST_DIR}/chalkpost.cpp)
target_link_libraries(chalkpost PRIVATE chalk_delivery chalk_platform_process)
