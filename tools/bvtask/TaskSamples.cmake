# The sample task packages of data/TaskSamples/, packed by the package builder into the build's
# data root (data/TaskSamples/<name>.zip), from where run.sh and the tests copy them like the
# module archives. The builder writes fixed entry times, so a package changes only with its sources.
set(task_samples_source ${PROJECT_SOURCE_DIR}/data/TaskSamples)
set(task_samples_output ${CMAKE_BINARY_DIR}/data/TaskSamples)
set(task_package_builder /usr/bin/python3 ${PROJECT_SOURCE_DIR}/testing/taskpkg/taskpkg.py)

# The greeting voice application: its .vad (application.xml, the version file, the script).
set(greeting ${task_samples_source}/Greeting)
set(greeting_vad ${CMAKE_CURRENT_BINARY_DIR}/Greeting.vad)
add_custom_command(
    OUTPUT ${task_samples_output}/Greeting.zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${task_samples_output}
    COMMAND ${task_package_builder} vad ${greeting_vad} --app ${greeting}/application.xml --versions 3.0
            --script Greeting.py=${greeting}/python/Greeting.py
    COMMAND ${task_package_builder} package ${task_samples_output}/Greeting.zip --vad Greeting.vad=${greeting_vad}
    DEPENDS ${greeting}/application.xml ${greeting}/python/Greeting.py
            ${PROJECT_SOURCE_DIR}/testing/taskpkg/taskpkg.py
    COMMENT "Task sample Greeting.zip")

# The picking voice application: its .vad (application.xml, the version file, the script) and
# config.xml.
set(picking ${task_samples_source}/PickingDemo)
set(picking_vad ${CMAKE_CURRENT_BINARY_DIR}/PickingDemo.vad)
add_custom_command(
    OUTPUT ${task_samples_output}/PickingDemo.zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${task_samples_output}
    COMMAND ${task_package_builder} vad ${picking_vad} --app ${picking}/application.xml --versions 3.0
            --script Pick.py=${picking}/python/Pick.py
    COMMAND ${task_package_builder} package ${task_samples_output}/PickingDemo.zip
            --vad PickingDemo.vad=${picking_vad} --config ${picking}/config.xml
    DEPENDS ${picking}/application.xml ${picking}/config.xml ${picking}/python/Pick.py
            ${PROJECT_SOURCE_DIR}/testing/taskpkg/taskpkg.py
    COMMENT "Task sample PickingDemo.zip")

# The local management folder's task "demo": the greeting, which holds the words of the walks.
set(management_demo ${CMAKE_BINARY_DIR}/data/Common/MgmtFiles/task/demo.zip)
add_custom_command(
    OUTPUT ${management_demo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/data/Common/MgmtFiles/task
    COMMAND ${CMAKE_COMMAND} -E copy ${task_samples_output}/Greeting.zip ${management_demo}
    DEPENDS ${task_samples_output}/Greeting.zip
    COMMENT "Management folder task demo.zip")

add_custom_target(task_samples ALL
                  DEPENDS ${task_samples_output}/Greeting.zip ${task_samples_output}/PickingDemo.zip
                          ${management_demo})
