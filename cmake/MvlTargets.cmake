# Compiles a target's sources in unity batches when MVL_UNITY is on: units that share the heavy
# headers (asio, fmt, GoogleTest) parse them and generate their inline code once a batch.
function(mvl_unity name)
  if(MVL_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MVL_UNITY_BATCH})
  endif()
endfunction()

# One static library per directory: every .cpp below DIR except tests (*_test.cpp) is a source.
# Sources are globbed so that adding a file needs no edit here. Optional EXCLUDE <regex> leaves
# out paths (a subdirectory that is a library of its own); NO_UNITY keeps one unit a source (the
# grammar, whose units are each as large as a unit should be).
function(mvl_library name dir)
  cmake_parse_arguments(arg "NO_UNITY" "EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${arg_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    if(NOT arg_NO_UNITY)
      mvl_unity(${name})
      # Kernel variants (portable, SSE4.1, ...) give their parallel functions the same names by
      # design, each set behind its own target attributes: each stays a unit of its own.
      set(variants ${sources})
      list(FILTER variants INCLUDE REGEX "_(portable|sse[0-9]*|avx[0-9]*)\\.cpp$")
      if(variants)
        set_source_files_properties(${variants} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  else()
    # Headers only so far: an interface library lets dependents link it already.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# Links a library made by mvl_library, whichever form it took.
function(mvl_link name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# The options every test program compiles with beyond the build's (and the precompiled header's
# owner, whose flags must be theirs).
function(mvl_test_options name)
  # In a build that also makes the fuzz targets only the code they link needs libFuzzer's coverage
  # hooks: without them a test unit compiles in a sixteenth less time.
  if(MVL_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  # GCC 12 at -O3 misreports libstdc++'s own variant, shared_ptr and allocator code once a test
  # body inlines it (and a unity batch changes what it inlines): in the test programs these stay
  # printed warnings; the libraries keep them as errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${name} PRIVATE -Wno-error=maybe-uninitialized -Wno-error=mismatched-new-delete
                                           -Wno-error=array-bounds)
  endif()
endfunction()

# The cluster test programs under tests/ compile in unity batches, and nearly every unit includes
# GoogleTest, the stand-in cluster and the client handle (Boost.Asio below both): those are most
# of a unit's parse. One precompiled header holds them for all these programs; a target of its own
# builds it once, with the programs' flags and definitions (a header built with other flags fails
# the build through -Winvalid-pch), so no program waits for another to link.
function(mvl_test_pch name)
  if(NOT TARGET mvl_test_pch)
    set(source ${PROJECT_BINARY_DIR}/tests/test_pch.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Only builds the precompiled header of the cluster test programs.\n")
    add_library(mvl_test_pch OBJECT ${source})
    target_link_libraries(mvl_test_pch PRIVATE mvl_test_cluster mvl_client GTest::gtest GTest::gmock)
    # The programs compile with -fPIE, an object library with -fPIC: the header must have theirs.
    set_target_properties(mvl_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(mvl_test_pch PRIVATE -fPIE)
    mvl_test_options(mvl_test_pch)
    target_precompile_headers(mvl_test_pch PRIVATE <gtest/gtest.h> ${PROJECT_SOURCE_DIR}/tests/cluster/cluster.h
                              ${PROJECT_SOURCE_DIR}/client/api/handle.h)
    mvl_pch_ccache(mvl_test_pch)
  endif()
  target_precompile_headers(${name} REUSE_FROM mvl_test_pch)
  mvl_pch_ccache(${name})
endfunction()

# ccache caches a unit that uses a precompiled header only when told that it cannot see the time
# macros and the defines through the header; without that every such unit compiles on each build.
function(mvl_pch_ccache name)
  get_target_property(launcher ${name} CXX_COMPILER_LAUNCHER)
  if(launcher MATCHES "ccache")
    set_property(TARGET ${name} PROPERTY CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
                                         CCACHE_SLOPPINESS=pch_defines,time_macros ${launcher})
  endif()
endfunction()

# The unit tests of a directory, one GoogleTest program: every *_test.cpp below DIR. Under tests/
# the program shares the cluster tests' precompiled header unless NO_PCH (units that mostly do
# not include what it holds).
function(mvl_unit_tests name dir)
  if(NOT MVL_TESTS)
    return()
  endif()
  cmake_parse_arguments(arg "NO_UNITY;NO_PCH;THREADED" "EXCLUDE" "" ${ARGN})
  set(ARGN ${arg_UNPARSED_ARGUMENTS})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${arg_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # The cluster tests under tests/ batch like the rest: each file keeps its fixtures and helpers in
  # a namespace named after the file, since most files name theirs alike (the table, the policy).
  if(NOT arg_NO_UNITY)
    mvl_unity(${name})
  endif()
  string(FIND "${dir}" "${PROJECT_SOURCE_DIR}/tests" under_tests)
  if(MVL_TEST_PCH AND NOT arg_NO_PCH AND under_tests EQUAL 0)
    mvl_test_pch(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  mvl_test_options(${name})
  # Every cluster test program (its nodes serve on threads of their own) and every program marked
  # THREADED carries the label "threaded": the ThreadSanitizer step builds and runs each whole, so
  # a new threaded suite or program is covered as it comes.
  # (One label: the discovered tests' properties are pairs, so a list of labels would not pass.)
  set(properties ENVIRONMENT "MVL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  if(arg_THREADED OR name MATCHES "_cluster_tests$")
    list(APPEND properties LABELS threaded)
    set_property(GLOBAL APPEND PROPERTY MVL_THREADED_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# One target that builds every threaded test program, for the ThreadSanitizer step.
function(mvl_threaded_tests_target)
  get_property(programs GLOBAL PROPERTY MVL_THREADED_TESTS)
  if(programs)
    add_custom_target(mvl_threaded_tests)
    add_dependencies(mvl_threaded_tests ${programs})
  endif()
endfunction()

# A libFuzzer target: fuzz/NAME.cpp linked with the given libraries.
function(mvl_fuzz_target name)
  if(NOT MVL_FUZZ)
    return()
  endif()
  add_executable(${name} ${PROJECT_SOURCE_DIR}/fuzz/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY MVL_FUZZ_TARGETS ${name})
endfunction()

# A Google Benchmark program: bench/NAME.cpp linked with the given libraries.
function(mvl_benchmark name)
  if(NOT MVL_BENCH)
    return()
  endif()
  add_executable(${name} ${PROJECT_SOURCE_DIR}/bench/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark)
endfunction()

# Adds every subdirectory of the current source directory that has a CMakeLists.txt.
function(mvl_add_subdirectories)
  file(GLOB subdirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d ${subdirs})
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
