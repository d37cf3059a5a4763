# The end-to-end recognition benchmark (run.py): built on request only, run by hand.
if(TARGET bvrecog)
    find_package(Python3 COMPONENTS Interpreter)
    if(Python3_FOUND)
        add_custom_target(recog_e2e_bench
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run.py --bvrecog $<TARGET_FILE:bvrecog>
                    --work ${CMAKE_BINARY_DIR}/bench/recog_e2e
            DEPENDS bvrecog
            USES_TERMINAL
            COMMENT "End-to-end recognition benchmark")
    endif()
endif()
