# The desktop's mapping run (common/run) is its own library.
target_link_libraries(Common_MappingRun_test PRIVATE veltrane_run)
