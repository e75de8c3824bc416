# Compiler settings shared by every target of our own.
function(brevane_target_defaults target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /WX /utf-8)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    endif()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    if(BREVANE_FUZZ)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    get_target_property(type ${target} TYPE)
    if(WIN32 AND type STREQUAL EXECUTABLE)
        brevane_windows_resources(${target})
    endif()
endfunction()

# A Windows program's application manifest (runs as the invoking user; its narrow C runtime and
# file calls take UTF-8; long paths) and its version information. A window program (WIN32_EXECUTABLE)
# also gets the icon, as resource 1, and draws at each monitor's own DPI.
function(brevane_windows_resources target)
    get_target_property(gui ${target} WIN32_EXECUTABLE)
    set(BREVANE_WINDOW_SETTINGS "")
    set(BREVANE_ICON "")
    set(icon "${PROJECT_SOURCE_DIR}/assets/window-icon.ico")
    if(gui)
        set(settings "http://schemas.microsoft.com/SMI/2016/WindowsSettings")
        set(BREVANE_WINDOW_SETTINGS "\
      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>
      <dpiAwareness xmlns=\"${settings}\">PerMonitorV2, PerMonitor</dpiAwareness>
")
        set(BREVANE_ICON "1 ICON \"${icon}\"")
    endif()
    set(BREVANE_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/windows/app.manifest.in" "${BREVANE_MANIFEST}"
        @ONLY)
    string(REPLACE "." "," BREVANE_VERSION_COMMAS "${BREVANE_LAUNCHER_VERSION}")
    set(BREVANE_DESCRIPTION "${target}")
    set(BREVANE_FILE_NAME "${target}.exe")
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/windows/app.rc.in" "${rc}" @ONLY)
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${BREVANE_MANIFEST};${icon}")
    target_sources(${target} PRIVATE "${rc}")
endfunction()
