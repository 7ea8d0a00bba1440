# The desktop's settings store (common/store) is its own library.
target_link_libraries(Common_MainData_test PRIVATE veltrane_store)
target_link_libraries(Common_SettingsFile_test PRIVATE veltrane_store)
target_link_libraries(SQLiteDB_test PRIVATE veltrane_store)
target_link_libraries(Common_HWDB_test PRIVATE veltrane_store)
