# Built-in data files of the engine compiled in as byte arrays: a source defining one accessor
# function that hands out the file's bytes and size.
#
# Included: recog_embed_image(<sourceVar> INPUT <file> FUNCTION <name> HEADER <include> SOURCE <name>
# COMMENT <text>) adds the build step that writes the source into the current binary folder and
# sets sourceVar to its path, for the family's source list.
# Run with cmake -P -DINPUT=<file> -DOUTPUT=<source> -DFUNCTION=<name> -DHEADER=<include>: writes it.
if(CMAKE_SCRIPT_MODE_FILE)
    include("${CMAKE_CURRENT_LIST_DIR}/../../../cmake/EmbedBytes.cmake")
    foreach(required INPUT OUTPUT FUNCTION HEADER)
        if(NOT DEFINED ${required})
            message(FATAL_ERROR "EmbedImage: -D${required}= is required")
        endif()
    endforeach()
    embed_bytes("${INPUT}" bytes size)
    if(size EQUAL 0)
        message(FATAL_ERROR "EmbedImage: ${INPUT} is empty")
    endif()
    get_filename_component(inputName "${INPUT}" NAME)
    embed_write("${OUTPUT}" "// Generated from ${inputName}; do not edit.\n#include \"${HEADER}\"\n\nnamespace {\nconst uint8_t IMAGE[] = {${bytes}};\n}\n\nvoid ${FUNCTION}(const uint8_t** bytes, size_t* size) {\n    *bytes = IMAGE;\n    *size = ${size};\n}\n")
    return()
endif()

set(RECOG_EMBED_IMAGE_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(recog_embed_image sourceVar)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "INPUT;FUNCTION;HEADER;SOURCE;COMMENT" "")
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${arg_SOURCE})
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${arg_INPUT} -DOUTPUT=${output} -DFUNCTION=${arg_FUNCTION}
                -DHEADER=${arg_HEADER} -P ${RECOG_EMBED_IMAGE_SCRIPT}
        DEPENDS ${arg_INPUT} ${RECOG_EMBED_IMAGE_SCRIPT} ${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake
        COMMENT "${arg_COMMENT}")
    set(${sourceVar} ${output} PARENT_SCOPE)
endfunction()
