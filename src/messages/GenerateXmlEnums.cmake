# Writes the C++ definitions of the message enumerations from the generator's
# header, so that both come from one list. The generator ignores an
# underlying type; the C++ enumerations get int, so that a number without a
# word (which the reader keeps) is a valid value.
# Usage: cmake -DINPUT=<XmlBinding.gsoap.h> -DOUTPUT=<XmlEnums.h> -P GenerateXmlEnums.cmake
file(READ "${INPUT}" declarations)
# (The trailing ";" stays out of the match: it would split the CMake list.)
string(REGEX MATCHALL "volatile enum [A-Za-z0-9_]+ {[^}]*}" enums "${declarations}")
set(text "// Generated from XmlBinding.gsoap.h: the enumerations of the XML messages.\n#pragma once\n")
foreach(enum IN LISTS enums)
  string(REGEX REPLACE "^volatile enum ([A-Za-z0-9_]+) {" "enum \\1 : int {" enum "${enum}")
  string(APPEND text "\n${enum};\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
