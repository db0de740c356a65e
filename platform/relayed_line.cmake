# The door host's line to a door: a pseudo-terminal or socket pair relayed
# to the caller's socket.
add_library(chalk_platform_relayed_line STATIC ${CMAKE_CURRENT_LIST_DIR}/relayed_line.cpp)
target_include_directories(chalk_platform_relayed_line PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(chalk_platform_relayed_line PUBLIC Threads::Threads)
