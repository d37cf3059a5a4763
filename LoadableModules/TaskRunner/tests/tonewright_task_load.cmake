# The voice-application task built whole: the shared harness (tests/tonewright_task_support.h:
# recording fakes in a real service directory, the package builder, a task built through its
# factory and driven on its real threads) and the tests of loading and of the lifecycle.
#
# tonewright_task_add_test(<name> SOURCES <test sources>... [LIBS <more libraries>...]) makes a
# test program over the harness: one interpreter per process (ctest runs each case in a process
# of its own), the LeakSanitizer suppression for libpython linked in, and the voice package and
# the package builder's paths known.
add_library(taskrunner_tonewright_task_support STATIC tests/tonewright_task_support.cpp)
target_link_libraries(taskrunner_tonewright_task_support PUBLIC taskrunner_core brontheim_testsupport
    GTest::gtest)
# Public: tests may build packages of their own with archive_test_support.h.
target_compile_definitions(taskrunner_tonewright_task_support PUBLIC
    TASKPKG_SCRIPT="${PROJECT_SOURCE_DIR}/testing/taskpkg/taskpkg.py")

tonewright_test_uses_voice_package(taskrunner_tonewright_task_support)
function(tonewright_task_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    brontheim_add_test(${name}
        SOURCES ${T_SOURCES} ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
        LIBS taskrunner_tonewright_task_support ${T_LIBS})
    tonewright_test_uses_voice_package(${name})
endfunction()

# Loading (the construction steps and settings, the load errors), the lifecycle, the runner's
# questions and hand-overs, the runner's refusal after an abandoned worker thread, and its
# bounded stop of a task whose start script does not end at shutdown.
tonewright_task_add_test(taskrunner_tonewright_task_load_test
    SOURCES
        tests/tonewright_task_load_construction_test.cpp
        tests/tonewright_task_load_lifecycle_test.cpp
        tests/tonewright_task_load_table_test.cpp
        tests/tonewright_task_load_runner_test.cpp)
