# Script mode (cmake -P): writes OUTPUT, a C++ source that defines EmbeddedResources() over the
# files listed in MANIFEST (see EmbedResources.cmake).
include("${MANIFEST}")

set(arrays "")
set(entries "")
set(index 0)
foreach(name file IN ZIP_LISTS VLM_RESOURCE_NAMES VLM_RESOURCE_FILES)
  file(READ "${file}" hex HEX)
  if(hex STREQUAL "")
    # An array cannot be empty; an empty file gets an empty view.
    string(APPEND entries "      {\"${name}\", {}},\n")
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char kResource${index}[] = {${bytes}};\n")
    string(APPEND entries "      {\"${name}\", {reinterpret_cast<const char*>(kResource${index}), sizeof(kResource${index})}},\n")
  endif()
  math(EXPR index "${index} + 1")
endforeach()

if(entries STREQUAL "")
  set(body "  return {};\n")
else()
  set(body "  static const TEmbeddedResource table[] = {\n${entries}  };\n  return table;\n")
endif()

file(WRITE "${OUTPUT}.new"
  "// Generated from the files of resources/ at build time; edit those files, not this one.\n"
  "#include \"system/resources.h\"\n\n"
  "namespace {\n\n${arrays}\n}  // namespace\n\n"
  "std::span<const TEmbeddedResource> EmbeddedResources() {\n${body}}\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
