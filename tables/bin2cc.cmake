# cmake -DIN=file.bin -DOUT=file.cc -DSYMBOL=name -DSIZE_SYMBOL=name -DSIZE=bytes
#       -P bin2cc.cmake
# Writes a C++ source holding the bytes of IN as `const unsigned char
# SYMBOL[SIZE]` and `const unsigned int SIZE_SYMBOL`, and fails when the file
# does not have the expected size.
file(SIZE "${IN}" _size)
if(NOT _size EQUAL SIZE)
  message(FATAL_ERROR "${IN}: ${_size} bytes, the table layout needs ${SIZE}")
endif()
file(READ "${IN}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
# Break the initialiser into lines of 32 bytes.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN} by tables/bin2cc.cmake; do not edit.\n"
"extern \"C\" {\n"
"extern const unsigned char ${SYMBOL}[${SIZE}];\n"
"extern const unsigned int ${SIZE_SYMBOL};\n"
"const unsigned char ${SYMBOL}[${SIZE}] = {\n${_bytes}\n};\n"
"const unsigned int ${SIZE_SYMBOL} = ${SIZE};\n"
"}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
