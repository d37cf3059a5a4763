# The whole-shift walk in real time (run.py): built on request only, run by hand. It runs the
# host on a copy of the data root, so it depends on the host, bvrecog, the task samples and every
# loadable library of the build (modules and the shared libraries they load), wherever defined.
if(TARGET BrontheimVoice AND TARGET bvrecog AND TARGET task_samples)
    find_package(Python3 COMPONENTS Interpreter)
    function(session_walk_collect_libraries directory out)
        set(found)
        get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY" OR target MATCHES "_archive$")
                list(APPEND found ${target})
            endif()
        endforeach()
        get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        foreach(subdirectory IN LISTS subdirectories)
            session_walk_collect_libraries(${subdirectory} below)
            list(APPEND found ${below})
        endforeach()
        set(${out} ${found} PARENT_SCOPE)
    endfunction()
    session_walk_collect_libraries(${PROJECT_SOURCE_DIR} session_walk_libraries)
    if(Python3_FOUND)
        add_custom_target(session_walk_bench
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run.py --build ${CMAKE_BINARY_DIR}
                    --data ${PROJECT_SOURCE_DIR}/data --bvrecog $<TARGET_FILE:bvrecog>
                    --work ${CMAKE_BINARY_DIR}/bench/session_walk
            DEPENDS BrontheimVoice bvrecog task_samples ${session_walk_libraries}
            USES_TERMINAL
            COMMENT "The whole-shift walk in real time")
    endif()
endif()
