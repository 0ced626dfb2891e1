# OpenMP, found once for every target: QUARNET_OPENMP names the target that the parallel
# code links, OpenMP's or, without OpenMP, the serial form's. Included from the top-level
# CMakeLists.txt. Apple's compiler takes OpenMP from Homebrew's or MacPorts' libomp when
# present.
if(APPLE AND CMAKE_CXX_COMPILER_ID STREQUAL "AppleClang" AND NOT OpenMP_CXX_FLAGS)
  find_library(QUARNET_LIBOMP NAMES omp
    HINTS /opt/homebrew/opt/libomp/lib /usr/local/opt/libomp/lib /opt/local/lib/libomp)
  find_path(QUARNET_LIBOMP_INCLUDE omp.h
    HINTS /opt/homebrew/opt/libomp/include /usr/local/opt/libomp/include /opt/local/include/libomp)
  if(QUARNET_LIBOMP AND QUARNET_LIBOMP_INCLUDE)
    set(OpenMP_CXX_FLAGS "-Xpreprocessor -fopenmp -I${QUARNET_LIBOMP_INCLUDE}")
    set(OpenMP_CXX_LIB_NAMES omp)
    set(OpenMP_omp_LIBRARY ${QUARNET_LIBOMP})
  endif()
endif()
if(MINGW)
  # The static libgomp, so that the module needs no libgomp-1.dll beside it.
  set(saved_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  find_package(OpenMP COMPONENTS CXX)
  set(CMAKE_FIND_LIBRARY_SUFFIXES ${saved_suffixes})
else()
  find_package(OpenMP COMPONENTS CXX)
endif()
if(OpenMP_CXX_FOUND)
  set(QUARNET_OPENMP OpenMP::OpenMP_CXX)
else()
  # The serial form: the parallel loops run on the calling thread, with the same answers.
  message(WARNING "OpenMP not found: building the serial form of Quarnet (one thread; the "
                  "answers are the same). On macOS: brew install libomp")
  add_library(quarnet_serial INTERFACE)
  target_include_directories(quarnet_serial INTERFACE ${CMAKE_CURRENT_LIST_DIR}/serial)
  # Its pragmas are ignored, and so are the variables that only they read.
  target_compile_options(quarnet_serial INTERFACE -Wno-unknown-pragmas -Wno-unused-variable
                                                  -Wno-unused-but-set-variable)
  set(QUARNET_OPENMP quarnet_serial)
endif()
