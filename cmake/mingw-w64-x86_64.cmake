# Cross build for 64-bit Windows with the MinGW-w64 compilers of Debian
# (g++-mingw-w64-x86-64-posix: the posix thread model, which std::thread needs).
#
#     cmake -S . -B build-windows -G Ninja \
#           -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# scripts/build-windows does this. Only the parts without Qt are built (see CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SQLEXT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SQLEXT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SQLEXT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SQLEXT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SQLEXT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config would report the build machine's libraries (unixODBC); the ODBC of Windows,
# odbc32, is found by find_package(ODBC) in the MinGW-w64 root instead.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${SQLEXT_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Self-contained programs: no libstdc++, libgcc or winpthread DLLs to ship beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# CMake brackets an import library found by its full name with -Bstatic ... -Bdynamic; the
# C++ runtime that the compiler adds after it must stay static too.
set(CMAKE_LINK_SEARCH_END_STATIC ON)
