# The runner context over recording fakes in a real service directory, real storage and packages
# made by the package builder; loads run on the real thread "Task Load".
brontheim_add_test(taskrunner_runner_test
    SOURCES
        tests/runner_load_test.cpp
        tests/runner_context_test.cpp
    LIBS taskrunner_core brontheim_testsupport
)
target_compile_definitions(taskrunner_runner_test PRIVATE
    TASKPKG_SCRIPT="${PROJECT_SOURCE_DIR}/testing/taskpkg/taskpkg.py")
