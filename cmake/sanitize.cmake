# QUARNET_SANITIZE: the module and every test built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Included from the top-level CMakeLists.txt before the
# tests, so that it also decides how they run.

# GCC's "undefined" leaves out float-cast-overflow; any finding ends the run.
set(sanitize_flags -fsanitize=address,undefined,float-cast-overflow
                   -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${sanitize_flags})
add_link_options(${sanitize_flags})

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                  OUTPUT_VARIABLE runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(asan_runtime ${runtime_dir}/libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
else()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# The Lua interpreters and LÖVE are not instrumented: the sanitizer runtime must be
# loaded before them for the instrumented module to load. The tests get programs that
# preload it (unless the cache already names others). LÖVE's own libraries (D-Bus,
# Mesa) leave blocks unreleased at exit, so leak checking is off in LÖVE alone; the
# module's leaks are checked under the Lua interpreters and valgrind.
foreach(interpreter lua${QUARNET_LUA} luajit love)
  string(TOUPPER ${interpreter} variable)
  string(REPLACE "." "" variable ${variable})
  find_program(${variable}_UNINSTRUMENTED NAMES ${interpreter})
  if(${variable}_UNINSTRUMENTED)
    set(wrapper_dir ${CMAKE_BINARY_DIR}/sanitize)
    set(options "")
    if(interpreter STREQUAL love)
      set(options "ASAN_OPTIONS=detect_leaks=0:\$ASAN_OPTIONS ")
    endif()
    file(WRITE ${wrapper_dir}/staging/${interpreter}
         "#!/bin/sh\n${options}LD_PRELOAD=${asan_runtime} exec ${${variable}_UNINSTRUMENTED} \"$@\"\n")
    file(COPY ${wrapper_dir}/staging/${interpreter} DESTINATION ${wrapper_dir}
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set(${variable}_EXECUTABLE ${wrapper_dir}/${interpreter}
        CACHE FILEPATH "${interpreter} for the tests, preloading the sanitizer runtime")
  endif()
endforeach()

# CTest runs every test with this set: an allocation too large to serve returns null,
# as malloc does, so that the module's answer to it can be checked.
set(sanitize_environment ${CMAKE_BINARY_DIR}/sanitize/environment.cmake)
file(WRITE ${sanitize_environment}
     "set(ENV{ASAN_OPTIONS} \"allocator_may_return_null=1:\$ENV{ASAN_OPTIONS}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${sanitize_environment})
