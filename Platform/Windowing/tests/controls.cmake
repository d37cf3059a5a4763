# The built-in controls, the GDI object table and the text layout, on a headless desktop.
brontheim_add_test(windowing_controls_test
    SOURCES tests/controls_test.cpp
    LIBS platform_windowing brontheim_testsupport
)
brontheim_add_test(windowing_gdi_text_test
    SOURCES tests/gdi_text_test.cpp
    LIBS platform_windowing brontheim_testsupport
)
