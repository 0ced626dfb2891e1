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
target_link_libraries(threads_test PRIVATE reliability_host OpenMP::OpenMP_CXX GTest::gtest)
gtest_discover_tests(threads_test)

add_executable(readonly_test ${reliability_dir}/readonly_test.cpp)
target_link_libraries(readonly_test PRIVATE reliability_host GTest::gtest_main)
gtest_discover_tests(readonly_test)

if(QUARNET_SANITIZE)
  # CTest sets this for every test it runs: an allocation too large to serve returns
  # null, as malloc does, so that the module's answer to it can be checked.
  set(sanitize_environment ${CMAKE_CURRENT_BINARY_DIR}/sanitize_environment.cmake)
  file(WRITE ${sanitize_environment}
       "set(ENV{ASAN_OPTIONS} \"allocator_may_return_null=1:\$ENV{ASAN_OPTIONS}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${sanitize_environment})

  # The Lua interpreters are not instrumented: the AddressSanitizer runtime must be
  # loaded before them for the instrumented module to load.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                    OUTPUT_VARIABLE runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(asan_runtime ${runtime_dir}/libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  get_property(directory_tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS directory_tests)
    if(test MATCHES "\\.(lua51|luajit)")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                   LD_PRELOAD=set:${asan_runtime})
    endif()
  endforeach()
endif()
