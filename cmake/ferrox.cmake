# Build helpers shared by every layer. Sources are found by globbing, so adding a file
# to a layer folder needs no CMake edit: NAME.cpp goes into the library, NAME_test.cpp
# into the layer's test program, files under a testing/ subfolder into the test program only.

# ferrox_library(NAME FOLDER DEPS ...) declares the static library ferrox_NAME from the
# .cpp files directly in FOLDER (tests excluded). A folder without sources yet gives an
# interface library, so that layers above can already name it.
function(ferrox_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  set(target ferrox_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# ferrox_test_program(LAYER LIBS...) builds LAYER_tests from every *_test.cpp below LAYER
# and every .cpp in a testing/ folder below it, and registers the tests with CTest.
function(ferrox_test_program layer)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*_test.cpp)
  file(GLOB_RECURSE helpers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*/testing/*.cpp)
  list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
  if(NOT tests)
    return()
  endif()
  set(target ${layer}_tests)
  add_executable(${target} ${tests} ${helpers})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests that need a helper program or fixture find the build and source folders here.
  target_compile_definitions(${target} PRIVATE
    FERROX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" FERROX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8")
endfunction()

# ferrox_fuzz_target(NAME SOURCE LIBS...) builds a fuzz target with the libFuzzer entry
# point. Under FERROX_FUZZ (clang) it is a real fuzzer; in every build it is also linked
# with a replay driver that CTest runs over fuzz/corpus/NAME, so every seed stays a test.
function(ferrox_fuzz_target name source)
  set(replay ${name}_replay)
  add_executable(${replay} ${source} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(${replay} PRIVATE ${ARGN})
  add_test(NAME fuzz_replay_${name}
    COMMAND ${replay} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  if(FERROX_FUZZ)
    add_executable(${name}_fuzzer ${source})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined
      -fno-sanitize-recover=undefined)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}_fuzzer PRIVATE ${ARGN})
  endif()
endfunction()

# ferrox_benchmark(NAME SOURCE LIBS...) builds a Google Benchmark program; it is never
# run by the tests.
function(ferrox_benchmark name source)
  find_package(benchmark REQUIRED)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark)
endfunction()
