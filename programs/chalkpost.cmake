# chalkpost: sends the post a door left behind, keeps what cannot go now.
add_executable(chalkpost ${CMAKE_CURRENT_LIST_DIR}/chalkpost.cpp)
target_link_libraries(chalkpost PRIVATE chalk_delivery chalk_platform_process)
# Beside the doors, where the BBS runs it on their posts; the door host finds
# it beside itself through the link in bin/.
install(TARGETS chalkpost DESTINATION ${CHALK_INSTALL_DOOR_DIR})
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CHALK_INSTALL_BIN_DIR}\")
  file(CREATE_LINK ../${CHALK_INSTALL_DOOR_DIR}/chalkpost
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CHALK_INSTALL_BIN_DIR}/chalkpost\" SYMBOLIC)")
chalk_install_help(chalkpost)
