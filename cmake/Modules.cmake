# Each folder below core/, toolkit/, tests/, bench/ and fuzz/ brings its own
# CMakeLists.txt; the parent adds whatever folders exist, so a new module is
# one new folder. Target names resolve when the build is generated, so the
# order of the folders does not matter.
function(tovani_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(dir "${child}" DIRECTORY)
    add_subdirectory("${dir}")
  endforeach()
endfunction()

# tovani_library(NAME SOURCES ... DEPS ...): a static library of the
# project's own code with warnings on. Headers are included as "<folder>/x.hpp"
# relative to the library's parent folder.
function(tovani_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/..")
  target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  tovani_warnings(${name})
endfunction()

# tovani_test(NAME SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s]): one GoogleTest
# program registered as one ctest entry, run from the build folder, with the
# sanitizer builds' suppressions of library leaks (tests/leak_suppressions) and
# of library races (tests/thread_suppressions).
function(tovani_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main tovani_leak_suppressions
                        tovani_thread_suppressions)
  tovani_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # ThreadSanitizer runs a program several times slower.
  if(TOVANI_SANITIZE STREQUAL "thread")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# tovani_fuzzer(NAME SOURCES ... DEPS ... [SEEDS dir] [LIMITS flags ...]): a
# libFuzzer target, registered as a ctest entry that runs it for
# TOVANI_FUZZ_SECONDS. Seeds are copied into a fresh corpus folder so a run
# never writes into the source tree. LIMITS replace the default memory limit
# with libFuzzer's own per-input ones (-timeout, -rss_limit_mb,
# -malloc_limit_mb), so an input that stalls or swells is a finding.
function(tovani_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS" "SOURCES;DEPS;LIMITS" ${ARGN})
  if(NOT F_LIMITS)
    set(F_LIMITS -rss_limit_mb=2048)
  endif()
  list(JOIN F_LIMITS " " limits)
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
  set(seed_copy "")
  if(F_SEEDS)
    set(seed_copy "cp -r '${F_SEEDS}/.' '${corpus}/' && ")
  endif()
  add_test(NAME ${name}
    COMMAND sh -c "rm -rf '${corpus}' && mkdir -p '${corpus}' && ${seed_copy}\"$0\" -max_total_time=${TOVANI_FUZZ_SECONDS} ${limits} -print_final_stats=1 '${corpus}'"
            $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()
