# The generated files the Windows sources include, made the way the build makes them, for the
# Windows check (scripts/windows_check.sh), which compiles without a CMake build of its own:
#   cmake -DOUTPUT_DIR=<folder> -P cmake/windows_check_generate.cmake
# writes <folder>/build_config.h, <folder>/material_icon_codepoints.inc and <folder>/tikkaro.rc.
if(NOT OUTPUT_DIR)
    message(FATAL_ERROR "OUTPUT_DIR is not set")
endif()
get_filename_component(PROJECT_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/build_values.cmake)

# What project(VERSION) sets in the build.
set(PROJECT_VERSION ${TIKKARO_VERSION})
string(REPLACE "." ";" version_parts ${TIKKARO_VERSION})
list(GET version_parts 0 PROJECT_VERSION_MAJOR)
list(GET version_parts 1 PROJECT_VERSION_MINOR)
list(GET version_parts 2 PROJECT_VERSION_PATCH)

configure_file(${PROJECT_SOURCE_DIR}/app/build_config.h.in ${OUTPUT_DIR}/build_config.h @ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/windows_resource.cmake)
tikkaro_configure_resource_script(${OUTPUT_DIR}/tikkaro.rc)

set(INPUT ${PROJECT_SOURCE_DIR}/assets/fonts/material-icons-codepoints.scss)
set(OUTPUT ${OUTPUT_DIR}/material_icon_codepoints.inc)
include(${CMAKE_CURRENT_LIST_DIR}/material_icons_table.cmake)
