# Version data and language stamps of the programs and shared libraries we build.
#
# jov_stamp_version(<target> DESCRIPTION <text> [VERSION <a.b.c.d>] [PRODUCT_VERSION <a.b.c.d>]
#                   [COMPANY <text>] [PRODUCT <text>])
#   Stamps the file and product version and the version strings (CompanyName, FileDescription,
#   FileVersion, InternalName, OriginalFilename, ProductName, ProductVersion; one
#   translation 0409/04B0) into the section ".jov_version" of an executable or shared library.
#   VERSION defaults to the project's version, PRODUCT_VERSION to VERSION. Missing version parts are 0.
#
# jov_add_language_satellites(<target>)
#   Stamps the target with its language stamp (section ".jov_langstamp": CRC-32 over the target's
#   name and file version, so call jov_stamp_version first) and writes one satellite per source
#   data/lang/<target>.<ABBREVIATION>.txt beside the target's file, named <target>.<ABBREVIATION>,
#   carrying the same stamp. A source holds "id=text" lines; "#" starts a comment line.

set(JOV_SATELLITE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/JovSatellite.cmake)

# "1.4" -> "1.4.0.0"; fails on anything that is not one to four numbers from 0 to 65535.
function(_jov_version_parts text out)
  if(NOT text MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "'${text}' is not a version number (up to four numbers separated by '.')")
  endif()
  string(REPLACE "." ";" parts "${text}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    math(EXPR n "${n} + 1")
  endwhile()
  set(clean "")
  foreach(p IN LISTS parts)
    math(EXPR p "${p}")
    if(p GREATER 65535)
      message(FATAL_ERROR "Version part ${p} of '${text}' is above 65535")
    endif()
    list(APPEND clean ${p})
  endforeach()
  set(${out} "${clean}" PARENT_SCOPE)
endfunction()

# C initialiser bytes of a text followed by a NUL.
function(_jov_c_bytes text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
  set(${out} "${bytes}0x00, " PARENT_SCOPE)
endfunction()

function(_jov_crc32 text out)
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" len)
  set(crc 4294967295)
  set(i 0)
  while(i LESS len)
    string(SUBSTRING "${hex}" ${i} 2 byte)
    math(EXPR crc "${crc} ^ 0x${byte}")
    foreach(bit RANGE 7)
      math(EXPR crc "(${crc} >> 1) ^ (0xEDB88320 & -(${crc} & 1))")
    endforeach()
    math(EXPR i "${i} + 2")
  endwhile()
  math(EXPR crc "${crc} ^ 0xFFFFFFFF")
  set(${out} ${crc} PARENT_SCOPE)
endfunction()

function(_jov_target_file_type target out)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(${out} 1 PARENT_SCOPE)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(${out} 2 PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${target}: only executables and shared libraries carry version data")
  endif()
endfunction()

# The generated source includes nothing of ours, so it builds into any target.
function(_jov_add_generated_source target suffix content)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${suffix}.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
  target_sources(${target} PRIVATE ${file})
endfunction()

function(jov_stamp_version target)
  cmake_parse_arguments(V "" "VERSION;PRODUCT_VERSION;DESCRIPTION;COMPANY;PRODUCT" "" ${ARGN})
  if(NOT V_DESCRIPTION)
    message(FATAL_ERROR "jov_stamp_version(${target}): DESCRIPTION is required")
  endif()
  if(NOT V_VERSION)
    set(V_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT V_PRODUCT_VERSION)
    set(V_PRODUCT_VERSION ${V_VERSION})
  endif()
  if(NOT V_COMPANY)
    set(V_COMPANY "Tessdal Lexfors")
  endif()
  if(NOT V_PRODUCT)
    set(V_PRODUCT "Brennvik Workflow")
  endif()
  _jov_version_parts("${V_VERSION}" fv)
  _jov_version_parts("${V_PRODUCT_VERSION}" pv)
  list(JOIN fv "." file_version)
  list(JOIN pv "." product_version)
  _jov_target_file_type(${target} file_type)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()

  list(GET fv 0 a)
  list(GET fv 1 b)
  list(GET fv 2 c)
  list(GET fv 3 d)
  math(EXPR file_ms "(${a} << 16) | ${b}")
  math(EXPR file_ls "(${c} << 16) | ${d}")
  list(GET pv 0 a)
  list(GET pv 1 b)
  list(GET pv 2 c)
  list(GET pv 3 d)
  math(EXPR product_ms "(${a} << 16) | ${b}")
  math(EXPR product_ls "(${c} << 16) | ${d}")

  set(strings "")
  set(count 0)
  foreach(pair IN ITEMS "CompanyName|${V_COMPANY}" "FileDescription|${V_DESCRIPTION}"
                        "FileVersion|${file_version}" "InternalName|${output_name}"
                        "OriginalFilename|${output_name}"
                        "ProductName|${V_PRODUCT}" "ProductVersion|${product_version}")
    string(FIND "${pair}" "|" bar)
    string(SUBSTRING "${pair}" 0 ${bar} key)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${pair}" ${bar} -1 value)
    foreach(text IN ITEMS "040904B0" "${key}" "${value}")
      _jov_c_bytes("${text}" bytes)
      string(APPEND strings "${bytes}")
    endforeach()
    math(EXPR count "${count} + 1")
  endforeach()
  string(REGEX MATCHALL "0x" all_bytes "${strings}")
  list(LENGTH all_bytes string_bytes)

  set(content [=[// Generated by cmake/JovVersion.cmake for @target@ @file_version@.
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "version data is little-endian");

namespace {
struct __attribute__((packed)) JovVersionRecord {
  char magic[8];
  std::uint32_t numbers[14];
  std::uint16_t translations[2];
  unsigned char strings[@string_bytes@];
};
}  // namespace

__attribute__((section(".jov_version"), used)) const JovVersionRecord jov_version_record = {
    {'J', 'O', 'V', 'V', 'E', 'R', '1', '\0'},
    {sizeof(JovVersionRecord), @file_ms@u, @file_ls@u, @product_ms@u, @product_ls@u, 0x3Fu, 0u, 0u,
     @file_type@u, 0u, 0u, 0u, 1u, @count@u},
    {0x0409, 0x04B0},
    {@strings@}};
]=])
  _jov_add_generated_source(${target} version "${content}")
  set_property(TARGET ${target} PROPERTY JOV_FILE_VERSION ${file_version})
endfunction()

function(jov_add_language_satellites target)
  get_target_property(version ${target} JOV_FILE_VERSION)
  if(NOT version)
    message(FATAL_ERROR "jov_add_language_satellites(${target}): call jov_stamp_version first")
  endif()
  _jov_crc32("${target} ${version}" stamp)
  set(bytes "")
  foreach(shift 0 8 16 24)
    math(EXPR byte "(${stamp} >> ${shift}) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND bytes "${byte}, ")
  endforeach()
  set(content [=[// Generated by cmake/JovVersion.cmake: the language stamp of @target@ @version@.
__attribute__((section(".jov_langstamp"), used)) static const unsigned char jov_language_stamp[4] = {@bytes@};
]=])
  _jov_add_generated_source(${target} langstamp "${content}")

  math(EXPR stamp_hex "${stamp}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${stamp_hex}" 2 -1 stamp_hex)
  string(LENGTH "${stamp_hex}" n)
  while(n LESS 8)
    string(PREPEND stamp_hex "0")
    math(EXPR n "${n} + 1")
  endwhile()
  string(TOUPPER "${stamp_hex}" stamp_hex)

  # Output paths cannot name a target's file, so take the folder the target is built into.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  else()
    get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
  endif()
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()

  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/lang/${target}.*.txt)
  set(outputs "")
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME)
    if(NOT name MATCHES "^${target}\\.([A-Za-z]+)\\.txt$")
      message(FATAL_ERROR "${source}: a satellite source is named <program>.<ABBREVIATION>.txt")
    endif()
    set(output "${dir}/${target}.${CMAKE_MATCH_1}")
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${output} -DSTAMP=${stamp_hex} -P ${JOV_SATELLITE_SCRIPT}
      DEPENDS ${source} ${JOV_SATELLITE_SCRIPT}
      COMMENT "Writing language satellite ${target}.${CMAKE_MATCH_1}"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  if(outputs)
    add_custom_target(${target}_satellites ALL DEPENDS ${outputs})
    add_dependencies(${target} ${target}_satellites)
  endif()
endfunction()
