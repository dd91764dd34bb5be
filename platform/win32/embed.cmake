# Script mode: writes a C++ file holding IN's bytes, registered as resource
# (TYPE, NAME) with the Win32 layer's registry.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
if(NAME MATCHES "^[0-9]+$")
  set(name_expr "MAKEINTRESOURCEA(${NAME})")
else()
  set(name_expr "\"${NAME}\"")
endif()
if(TYPE MATCHES "^[0-9]+$")
  set(type_expr "MAKEINTRESOURCEA(${TYPE})")
elseif(TYPE STREQUAL "BITMAP")
  set(type_expr "RT_BITMAP")
elseif(TYPE STREQUAL "RCDATA")
  set(type_expr "RT_RCDATA")
else()
  set(type_expr "\"${TYPE}\"")
endif()
file(WRITE ${OUT}.tmp "// Generated from ${IN}: do not edit.
#include <plat/resources.h>
namespace {
const unsigned char k_${IDENT}[${size} + 1] = {
${bytes}0};
const int k_reg_${IDENT} = (plat::res::add(${type_expr}, ${name_expr}, k_${IDENT}, ${size}), 0);
}  // namespace
")
file(RENAME ${OUT}.tmp ${OUT})
