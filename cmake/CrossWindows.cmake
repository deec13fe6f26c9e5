# Cross build for Windows (see mingw-w64-x86_64.cmake): GoogleTest from Debian's sources for
# the target, and tests run under Wine when it is installed.

set(SQLEXT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources, built for the target (Debian package googletest)")
if(NOT EXISTS ${SQLEXT_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${SQLEXT_GOOGLETEST_SOURCE}: "
                        "install the googletest package or set SQLEXT_GOOGLETEST_SOURCE")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${SQLEXT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

find_program(SQLEXT_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine
             DOC "Wine, to run the Windows tests on this machine")
if(SQLEXT_WINE)
    get_filename_component(sqlext_wine_dir ${SQLEXT_WINE} DIRECTORY)
    find_program(SQLEXT_WINESERVER NAMES wineserver64 wineserver HINTS ${sqlext_wine_dir}
                 PATHS /usr/lib/wine /usr/lib64/wine REQUIRED)
    set(SQLEXT_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
    set(SQLEXT_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
    set(SQLEXT_WINE_RESTARTS ${CMAKE_BINARY_DIR}/wine-restarts.log)
    foreach(runner wine-run wine-test)
        configure_file(${CMAKE_CURRENT_LIST_DIR}/${runner}.in ${CMAKE_BINARY_DIR}/${runner}
                       @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                              GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
    # ctest and test discovery start the test programs through wine-test, which uses
    # wine-run. Wine's start is slower than a native one, the first (which makes the prefix)
    # much slower.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test)
    # Listing a program's tests under Wine can take longer than GoogleTest's 5 seconds.
    function(gtest_discover_tests target)
        _gtest_discover_tests(${target} ${ARGN} DISCOVERY_TIMEOUT 180)
    endfunction()
else()
    message(STATUS "No Wine: the Windows tests are built but cannot run here")
endif()
