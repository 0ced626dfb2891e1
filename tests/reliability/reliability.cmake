# Reliability tests: failing memory, threads and thread counts, and a read-only pixel
# buffer. Included from tests/CMakeLists.txt, so that it shares that directory's tests.
set(reliability_dir ${CMAKE_CURRENT_LIST_DIR})

# A Lua 5.1 host that requires the built module.
add_library(reliability_host STATIC ${reliability_dir}/lua_host.cpp)
target_include_directories(reliability_host PUBLIC ${LUA_INCLUDE_DIR} ${reliability_dir})
target_link_libraries(reliability_host PUBLIC ${LUA51_LIBRARY})
target_compile_definitions(reliability_host PUBLIC QUARNET_MODULE_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(reliability_host Quarnet)

add_executable(memory_test ${reliability_dir}/memory_test.cpp)
target_link_libraries(memory_test PRIVATE reliability_host quarnet_binding GTest::gtest_main)
gtest_discover_tests(memory_test)

add_executable(threads_test ${reliability_dir}/threads_test.cpp)
target_link_libraries(threads_test PRIVATE reliability_host quarnet_path OpenMP::OpenMP_CXX
                                           GTest::gtest)
gtest_discover_tests(threads_test)

add_executable(readonly_test ${reliability_dir}/readonly_test.cpp)
target_link_libraries(readonly_test PRIVATE reliability_host GTest::gtest_main)
gtest_discover_tests(readonly_test)
