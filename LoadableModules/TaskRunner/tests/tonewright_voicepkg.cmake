# The voice script package under Debian's python3, as the build installs it beside the module,
# with recording stand-ins of the extension modules.
foreach(name objects bridge picking_demo)
    add_test(NAME tonewright_voicepkg_${name}_test
             COMMAND /usr/bin/python3 -B ${CMAKE_CURRENT_SOURCE_DIR}/tests/tonewright_voicepkg_${name}_test.py)
    set_tests_properties(tonewright_voicepkg_${name}_test PROPERTIES TIMEOUT 60
        ENVIRONMENT "VOICEPKG_DIR=${TONEWRIGHT_PYTHON_DIR};PICKING_DEMO_DIR=${PROJECT_SOURCE_DIR}/data/TaskSamples/PickingDemo")
endforeach()
brontheim_label_plain_tests_later()
