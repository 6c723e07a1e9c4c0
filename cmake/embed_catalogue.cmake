# Writes the catalogue text as a byte array, so that the embedded copy is
# byte for byte the installed file.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" body "${body}")
file(WRITE ${OUT} "// generated from the message catalogue; do not edit\n#include <cstddef>\nextern const unsigned char qv_embedded_catalogue[] = {\n${body}0x00};\nextern const std::size_t qv_embedded_catalogue_size = ${size};\n")
