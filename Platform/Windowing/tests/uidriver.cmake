# The UI driver socket over a headless desktop.
brontheim_add_test(uidriver_test SOURCES tests/uidriver_test.cpp LIBS platform_windowing brontheim_testsupport)
