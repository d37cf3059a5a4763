# The tree's targets in two kinds, sorted once every folder is read: what checks the tree (test
# programs, benchmarks, fuzz targets and what only they use) and what runs (the host, its modules
# and libraries, the restart utility, Farwarden, the tools and the data the build makes). The
# target "terminal" builds what runs; ./run.sh builds only that, ./test.sh everything.

# Every target defined in dir and the folders below it.
function(brontheim_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        brontheim_targets_below(${subdir} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# True in out when target checks the tree: one written into tests/, bench/ or fuzz/, one of a
# tests/ folder, of testing/ or bench/, a test label's or the fuzz targets' group, or one marked
# with the property BRONTHEIM_CHECK (a test module kept beside its tool).
function(brontheim_is_check_target target out)
    get_target_property(runtime ${target} RUNTIME_OUTPUT_DIRECTORY)
    get_target_property(library ${target} LIBRARY_OUTPUT_DIRECTORY)
    get_target_property(marked ${target} BRONTHEIM_CHECK)
    get_target_property(source ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${source})
    # The output folders below the build tree, as paths relative to it ("tests/modules").
    string(LENGTH "${CMAKE_BINARY_DIR}/" root_length)
    foreach(kind runtime library)
        set(${kind}_folder "")
        string(FIND "${${kind}}" "${CMAKE_BINARY_DIR}/" at)
        if(at EQUAL 0)
            string(SUBSTRING "${${kind}}" ${root_length} -1 ${kind}_folder)
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
    if(marked OR runtime_folder MATCHES "^(tests|bench|fuzz)(/|$)" OR library_folder MATCHES "^tests(/|$)"
       OR folder MATCHES "(^|/)tests(/|$)" OR folder MATCHES "^(testing|bench)(/|$)"
       OR target MATCHES "^tests_" OR target STREQUAL "fuzz_targets")
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

# Called once every folder is read: the check programs lose their debug information, the rest
# join "terminal".
function(brontheim_classify_targets)
    brontheim_targets_below(${PROJECT_SOURCE_DIR} brontheim_all_targets)
    add_custom_target(terminal)
    foreach(target IN LISTS brontheim_all_targets)
        get_target_property(type ${target} TYPE)
        brontheim_is_check_target(${target} check)
        if(check)
            # Linked without debug information, these programs take a sixth of the room (each links
            # most of the tree; an assertion names its own file and line). BRONTHEIM_CHECK_DEBUG_INFO
            # keeps it, for gdb and for the sanitizers' reports.
            if(type STREQUAL "EXECUTABLE" AND NOT BRONTHEIM_CHECK_DEBUG_INFO)
                set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS -Wl,--strip-debug)
            endif()
        elseif(type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY|UTILITY)$" AND NOT target STREQUAL "terminal")
            add_dependencies(terminal ${target})
        endif()
    endforeach()
endfunction()
