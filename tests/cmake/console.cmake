# Console classes are tested directly; only main() stays out of the test programs.
target_sources(LimitColumns_test PRIVATE ${CMAKE_SOURCE_DIR}/Console/LimitColumns.cpp)
target_include_directories(LimitColumns_test PRIVATE ${CMAKE_SOURCE_DIR}/Console)
target_sources(VantoqCon_Print_test PRIVATE
  ${CMAKE_SOURCE_DIR}/Console/VantoqCon.cpp ${CMAKE_SOURCE_DIR}/Console/LimitColumns.cpp)
target_include_directories(VantoqCon_Print_test PRIVATE ${CMAKE_SOURCE_DIR}/Console)
