# Tests of the operator-template helpers, the headset-connect shim and the headset monitor.
brontheim_add_test(vextrel_vc_templates_test
    SOURCES tests/templates_import_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport)
target_compile_definitions(vextrel_vc_templates_test PRIVATE
    TEMPLATE_ZIP_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/template_zip.py")
brontheim_add_test(vextrel_vc_headset_test
    SOURCES tests/templates_headset_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport vextrel_dialogue_fixture)
brontheim_add_test(vextrel_vc_template_models_test
    SOURCES tests/templates_models_test.cpp
    LIBS vextrel_platform_testsupport vextrel_recognizer brontheim_testsupport)
