# The executable's resource script (icon, manifest, version information) from
# host/windows/tikkaro.rc.in. Called by the Windows build (host/CMakeLists.txt) and by the Windows
# check (cmake/windows_check_generate.cmake), so both compile the same script.
function(tikkaro_configure_resource_script output)
    set(TIKKARO_VERSION_NUMBERS
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${TIKKARO_BUILD_NUMBER}")
    set(TIKKARO_VERSION_TEXT "${PROJECT_VERSION}+${TIKKARO_BUILD_NUMBER}")
    configure_file(${PROJECT_SOURCE_DIR}/host/windows/tikkaro.rc.in ${output} @ONLY)
endfunction()
