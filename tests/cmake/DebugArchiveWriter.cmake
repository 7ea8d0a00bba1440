# A small program that writes a debug archive the way both programs do; the
# archive tests run a copy of it in a temporary folder and read the result back.
add_executable(DebugArchiveWriter ${CMAKE_CURRENT_SOURCE_DIR}/tools/DebugArchiveWriter.cpp)
target_link_libraries(DebugArchiveWriter PRIVATE veltrane_common)
add_dependencies(Common_Debug_test DebugArchiveWriter)
target_compile_definitions(Common_Debug_test PRIVATE
  DEBUG_ARCHIVE_WRITER_PATH="$<TARGET_FILE:DebugArchiveWriter>")
