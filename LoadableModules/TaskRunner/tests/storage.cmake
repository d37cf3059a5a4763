# Task storage against Debian's zip and unzip and python3's zipfile: the installed tree, hostile
# packages, the last-package record and the resets.
brontheim_add_test(taskrunner_storage_test
    SOURCES
        tests/storage_install_test.cpp
        tests/storage_record_test.cpp
    LIBS taskrunner_storage brontheim_testsupport
)
