# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (GCC, posix threads). Programs are
# linked statically, so they import only Windows' own DLLs, and their tests run through Wine.
#
# BREVANE_DEPS_PREFIX is the static dependency prefix that scripts/windows-deps makes; libraries
# are looked for there and in the compiler's own folder only, never on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(BREVANE_WINDOWS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BREVANE_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BREVANE_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BREVANE_WINDOWS_TRIPLE}-windres)
set(CMAKE_ASM_COMPILER ${BREVANE_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_ASM_NASM_COMPILER nasm)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(BREVANE_DEPS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps" CACHE PATH
    "Static dependency prefix for the Windows build")
get_filename_component(BREVANE_DEPS_PREFIX "${BREVANE_DEPS_PREFIX}" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH "${BREVANE_DEPS_PREFIX}" /usr/${BREVANE_WINDOWS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH "${BREVANE_DEPS_PREFIX}")
set(ENV{PKG_CONFIG_LIBDIR} "${BREVANE_DEPS_PREFIX}/lib/pkgconfig:${BREVANE_DEPS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# The prefix holds static libraries only; CMake's Windows defaults would prefer import libraries.
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(BREVANE_WINE wine)
    if(BREVANE_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${BREVANE_WINE}")
    endif()
endif()
