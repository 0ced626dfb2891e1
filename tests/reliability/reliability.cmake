# Reliability tests: failing memory, threads and thread counts, and a read-only pixel
# buffer. Included from tests/CMakeLists.txt, so that it shares that directory's tests.
set(reliability_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(memory_test ${reliability_dir}/memory_test.cpp)
target_link_libraries(memory_test PRIVATE quarnet_test_host quarnet_binding quarnet_call
                                          GTest::gtest_main)
# The fill linked in here calls malloc and free through the test's wrappers.
target_link_options(memory_test PRIVATE -Wl,--wrap=malloc -Wl,--wrap=free)
gtest_discover_tests(memory_test)

add_executable(threads_test ${reliability_dir}/threads_test.cpp)
target_link_libraries(threads_test PRIVATE quarnet_test_host quarnet_fill ${QUARNET_OPENMP}
                                           GTest::gtest)
gtest_discover_tests(threads_test)

add_executable(readonly_test ${reliability_dir}/readonly_test.cpp)
target_link_libraries(readonly_test PRIVATE quarnet_test_host GTest::gtest_main)
gtest_discover_tests(readonly_test)

# A LuaJIT host with a failing allocator, for FFI pixel arguments.
add_executable(luajit_memory_test ${reliability_dir}/luajit_memory_test.cpp)
target_link_libraries(luajit_memory_test PRIVATE quarnet_luajit quarnet_built_module quarnet_flags
                                                 GTest::gtest_main)
target_include_directories(luajit_memory_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(luajit_memory_test Quarnet)
gtest_discover_tests(luajit_memory_test)
