# The whole-shift walk in real time (run.py): built on request only, run by hand. It runs the
# host on a copy of the data root, so it depends on what runs (the target "terminal": the host,
# bvrecog, the task samples, every module and the shared libraries they load).
if(TARGET BrontheimVoice AND TARGET bvrecog AND TARGET task_samples)
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_FOUND)
        add_custom_target(session_walk_bench
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run.py --build ${CMAKE_BINARY_DIR}
                    --data ${PROJECT_SOURCE_DIR}/data --bvrecog $<TARGET_FILE:bvrecog>
                    --work ${CMAKE_BINARY_DIR}/bench/session_walk
            USES_TERMINAL
            COMMENT "The whole-shift walk in real time")
        add_dependencies(session_walk_bench terminal)
    endif()
endif()
