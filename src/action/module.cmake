# capitalize_first and the field-id trim need Unicode's upper-case mapping and
# White_Space; both come from Unicode's own files (Debian: unicode-data), made
# into a header at build time with awk.
set(KRONVEL_UNICODE_DIR "/usr/share/unicode" CACHE PATH
    "Folder with UnicodeData.txt, SpecialCasing.txt and PropList.txt")
set(_unicode_files)
foreach(_name SpecialCasing.txt PropList.txt UnicodeData.txt)
  if(NOT EXISTS "${KRONVEL_UNICODE_DIR}/${_name}")
    message(FATAL_ERROR "${KRONVEL_UNICODE_DIR}/${_name} missing: install unicode-data")
  endif()
  list(APPEND _unicode_files "${KRONVEL_UNICODE_DIR}/${_name}")
endforeach()
find_program(KRONVEL_AWK NAMES awk mawk gawk REQUIRED)

set(_unicode_header "${CMAKE_BINARY_DIR}/generated/action/unicode_tables.hpp")
add_custom_command(
  OUTPUT "${_unicode_header}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated/action"
  COMMAND "${KRONVEL_AWK}" -v "out=${_unicode_header}.tmp"
          -f "${CMAKE_CURRENT_LIST_DIR}/unicode_tables.awk" ${_unicode_files}
  COMMAND "${CMAKE_COMMAND}" -E rename "${_unicode_header}.tmp" "${_unicode_header}"
  DEPENDS ${_unicode_files} "${CMAKE_CURRENT_LIST_DIR}/unicode_tables.awk"
  COMMENT "Generating the Unicode tables"
  VERBATIM)
target_sources(kronvel_lib PRIVATE "${_unicode_header}")
