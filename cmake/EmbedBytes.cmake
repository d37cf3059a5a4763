# File bytes as C initialiser text, for the generators that embed files in the build (run with
# cmake -P, which include this file).

# embed_bytes(<path> <bytesVar> <sizeVar>): bytesVar gets the file's bytes as "0x..," items (one
# per byte, each followed by a comma), sizeVar the number of bytes.
function(embed_bytes path bytesVar sizeVar)
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    set(${bytesVar} "${bytes}" PARENT_SCOPE)
    set(${sizeVar} "${size}" PARENT_SCOPE)
endfunction()

# embed_write(<output> <text>): writes the generated source, leaving an unchanged one untouched so
# that nothing is rebuilt for it.
function(embed_write output text)
    file(WRITE "${output}.tmp" "${text}")
    file(COPY_FILE "${output}.tmp" "${output}" ONLY_IF_DIFFERENT)
    file(REMOVE "${output}.tmp")
endfunction()
