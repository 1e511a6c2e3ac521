# Cross build for 64-bit Windows with mingw-w64's posix-thread compilers (Debian:
# g++-mingw-w64-x86-64-posix), against the libraries scripts/windows-deps builds into a cached
# prefix. The program links the compiler's runtime DLLs (libstdc++, libgcc_s, libwinpthread),
# which the build copies beside dunmora.exe: one runtime for every DLL of the process, so
# exceptions and memory cross library borders safely.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_dm_triplet x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_dm_triplet}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_dm_triplet}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_dm_triplet}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${_dm_triplet}-gcc-ar-posix ${_dm_triplet}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${_dm_triplet}-gcc-ranlib-posix ${_dm_triplet}-ranlib REQUIRED)

# The prefix: scripts/windows-deps gives it in the environment when it builds the libraries
# themselves; otherwise the script is asked on every configure (it builds what is missing, or
# answers from its cache at once), so a new key's prefix replaces the one an earlier configure
# kept. The answer goes into the environment, which the compiler checks of the same run share.
if(DEFINED ENV{DUNMORA_WINDOWS_PREFIX})
  set(_dm_prefix $ENV{DUNMORA_WINDOWS_PREFIX})
else()
  get_filename_component(_dm_root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
  message(STATUS "Windows libraries: scripts/windows-deps (a first run builds them, which takes a while)")
  execute_process(COMMAND ${_dm_root}/scripts/windows-deps --print-prefix
                  OUTPUT_VARIABLE _dm_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _dm_rc)
  if(NOT _dm_rc EQUAL 0 OR NOT IS_DIRECTORY "${_dm_prefix}")
    message(FATAL_ERROR "scripts/windows-deps failed (${_dm_rc}); see its output above")
  endif()
  set(ENV{DUNMORA_WINDOWS_PREFIX} ${_dm_prefix})
endif()
set(DUNMORA_WINDOWS_PREFIX ${_dm_prefix} CACHE PATH "Libraries built for Windows by scripts/windows-deps" FORCE)

set(CMAKE_FIND_ROOT_PATH ${_dm_prefix} /usr/${_dm_triplet})
set(CMAKE_PREFIX_PATH ${_dm_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Qt's build tools (moc, rcc, uic) are the host's own Qt 6 of the same version.
set(QT_HOST_PATH /usr)
set(Qt6HostInfo_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo)
# pkg-config must look into the prefix only, never at the host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} ${_dm_prefix}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

find_program(DUNMORA_WINE NAMES wine64 wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DUNMORA_WINE})
