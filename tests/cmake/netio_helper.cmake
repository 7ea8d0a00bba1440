# The name look-up tests run this helper through "ip netns exec", which gives it
# the namespace's own hosts file and resolver settings.
add_executable(netio_helper ${CMAKE_CURRENT_SOURCE_DIR}/helpers/NetIOHelper.cpp)
target_link_libraries(netio_helper PRIVATE veltrane_common)
target_compile_definitions(IPUtil_Linux_test PRIVATE NETIO_HELPER_PATH="$<TARGET_FILE:netio_helper>")
add_dependencies(IPUtil_Linux_test netio_helper)
