# Writes a C++ source holding a codebook file's bytes as FEVQ_getBuiltinCodebook's answer.
# Called with -DINPUT=<codebook file> -DOUTPUT=<source>.
file(READ "${INPUT}" hex HEX)
get_filename_component(inputName "${INPUT}" NAME)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${inputName}; do not edit.\n#include \"lib_vextrel/recognit/recogapiinternal/frontend/FEVQ.h\"\n\nnamespace {\nconst uint8_t BUILTIN_CODEBOOK[] = {${bytes}};\n}\n\nvoid FEVQ_getBuiltinCodebook(const uint8_t** bytes, size_t* size) {\n    *bytes = BUILTIN_CODEBOOK;\n    *size = ${size};\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
