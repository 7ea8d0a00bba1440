# Console classes are tested directly; only main() stays out of the test programs.
target_link_libraries(LimitColumns_test PRIVATE vantoqcon_steps)
target_link_libraries(VantoqCon_Print_test PRIVATE vantoqcon_steps)
