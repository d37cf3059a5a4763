# The script package `voice` of voice applications (pure Python), copied beside the module
# library: ${CMAKE_BINARY_DIR}/bin/tonewright/voice/. The host loads NUVOM_TaskRunner.so from the
# program's folder (the module archive carries only the descriptor), so the interpreter finds the
# package in the folder "tonewright" next to the library (TONEWRIGHT_PYTHON_DIR, CMakeLists.txt).
set(voicepkg_files __init__.py _extensions.py _unload.py atunload.py audio.py globalwords.py recognition.py)
set(voicepkg_outputs)
foreach(file IN LISTS voicepkg_files)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/Tonewright/python/voice/${file})
    set(output ${TONEWRIGHT_PYTHON_DIR}/voice/${file})
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${output}
        DEPENDS ${source}
        COMMENT "voice package: ${file}")
    list(APPEND voicepkg_outputs ${output})
endforeach()
add_custom_target(tonewright_voicepkg ALL DEPENDS ${voicepkg_outputs})

# The module needs the package wherever it is built; the module target is made after the parts.
function(tonewright_voicepkg_beside_module)
    if(TARGET NUVOM_TaskRunner)
        add_dependencies(NUVOM_TaskRunner tonewright_voicepkg)
    endif()
endfunction()
cmake_language(DEFER CALL tonewright_voicepkg_beside_module)
