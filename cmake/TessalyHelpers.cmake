# Shared helpers for the test, fuzz and benchmark targets.

# GoogleTest only where tests are built: the window alone (make run, the package) goes without it.
if(TESSALY_BUILD_TESTS OR TESSALY_FUZZ)
    find_package(GTest REQUIRED)
endif()

set(TESSALY_LAB_LAUNCHER "${PROJECT_SOURCE_DIR}/tests/lab/run_in_lab.sh" CACHE INTERNAL "")
set(TESSALY_SANITIZER_ENV
    "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp"
    CACHE INTERNAL "")

# add_unit_test(name SOURCES ... LIBS ... [LAUNCHER cmd ...] [ENV VAR=value ...] [LABELS ...] [TIMEOUT s])
# Builds a GoogleTest executable and registers it with CTest. A launcher (for example
# the network lab) wraps the test command; exit code 77 marks the test as skipped.
function(add_unit_test name)
    cmake_parse_arguments(UT "" "TIMEOUT" "SOURCES;LIBS;LAUNCHER;ENV;LABELS" ${ARGN})
    add_executable(${name} ${UT_SOURCES})
    target_link_libraries(${name} PRIVATE ${UT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${UT_LAUNCHER} $<TARGET_FILE:${name}>)
    if(NOT UT_TIMEOUT)
        set(UT_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        SKIP_RETURN_CODE 77
        TIMEOUT ${UT_TIMEOUT}
        ENVIRONMENT "${TESSALY_SANITIZER_ENV};${UT_ENV}")
    if(UT_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${UT_LABELS}")
    endif()
endfunction()

# add_fuzz_target(name SOURCES ... LIBS ...)
# With TESSALY_FUZZ the target is a libFuzzer binary (fuzz_<name>). Otherwise it is built
# with fuzz/replay_main.cpp and run over fuzz/corpus/<name> as an ordinary CTest test.
function(add_fuzz_target name)
    cmake_parse_arguments(FT "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(fuzz_${name} ${FT_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${FT_LIBS})
    if(TESSALY_FUZZ)
        target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    else()
        target_sources(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
        add_test(NAME fuzz_replay_${name}
                 COMMAND fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name} ${PROJECT_SOURCE_DIR}/fuzz/crashes/${name})
        set_tests_properties(fuzz_replay_${name} PROPERTIES ENVIRONMENT "${TESSALY_SANITIZER_ENV}")
    endif()
endfunction()
