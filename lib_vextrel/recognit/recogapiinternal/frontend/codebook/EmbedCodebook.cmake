# Writes a C++ source holding a codebook file's bytes as FEVQ_getBuiltinCodebook's answer.
# Called with -DINPUT=<codebook file> -DOUTPUT=<source>.
include("${CMAKE_CURRENT_LIST_DIR}/../../../../../cmake/EmbedBytes.cmake")
embed_bytes("${INPUT}" bytes size)
get_filename_component(inputName "${INPUT}" NAME)
embed_write("${OUTPUT}" "// Generated from ${inputName}; do not edit.\n#include \"lib_vextrel/recognit/recogapiinternal/frontend/FEVQ.h\"\n\nnamespace {\nconst uint8_t BUILTIN_CODEBOOK[] = {${bytes}};\n}\n\nvoid FEVQ_getBuiltinCodebook(const uint8_t** bytes, size_t* size) {\n    *bytes = BUILTIN_CODEBOOK;\n    *size = ${size};\n}\n")
