# The Windows build (preset "windows", toolchain cmake/windows/toolchain.cmake): GoogleTest built
# for Windows, and the folder a shop copies, laid out in bin/:
#   dunmora.exe, dunmora_engine.dll, the plug-in DLLs and our shared libraries,
#   Qt's DLLs and the Qt plug-ins the program loads (platforms, styles, imageformats, sqldrivers,
#   tls), the compiler's runtime DLLs, qt.conf (Qt finds its files beside the executable),
#   translations/ (Qt's own Arabic texts), data/app.dll and data/assets/.

# A new prefix (scripts/windows-deps under a new key) makes what an earlier configure found in the
# old one stale: those results are forgotten so that they are looked for again.
if(DEFINED CACHE{DUNMORA_WINDOWS_PREFIX_USED} AND NOT DUNMORA_WINDOWS_PREFIX_USED STREQUAL DUNMORA_WINDOWS_PREFIX)
  get_cmake_property(_dm_cached CACHE_VARIABLES)
  foreach(_dm_var ${_dm_cached})
    get_property(_dm_value CACHE ${_dm_var} PROPERTY VALUE)
    if(_dm_value MATCHES "${DUNMORA_WINDOWS_PREFIX_USED}" OR _dm_var MATCHES "^__pkg_config_")
      unset(${_dm_var} CACHE)
    endif()
  endforeach()
endif()
set(DUNMORA_WINDOWS_PREFIX_USED ${DUNMORA_WINDOWS_PREFIX} CACHE INTERNAL "")

# Windows headers without their min/max macros and the rarely used parts; wide-character API.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00)

# GoogleTest from Debian's source package (googletest: /usr/src/googletest), built for Windows.
macro(dunmora_windows_gtest)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(_t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
endmacro()

# The compiler's runtime DLLs, shared by every DLL of the process.
function(dunmora_windows_runtime_dlls out)
  set(dlls "")
  foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      find_file(path_${name} ${name} PATHS /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin NO_DEFAULT_PATH
                NO_CMAKE_FIND_ROOT_PATH)
      set(path ${path_${name}})
    endif()
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "Windows build: ${name} not found")
    endif()
    list(APPEND dlls ${path})
  endforeach()
  set(${out} ${dlls} PARENT_SCOPE)
endfunction()

function(dunmora_windows_folder)
  set(prefix ${DUNMORA_WINDOWS_PREFIX})
  set(qt_dlls "")
  foreach(module Core Gui Widgets Network Sql PrintSupport Concurrent)
    list(APPEND qt_dlls ${prefix}/bin/Qt6${module}.dll)
  endforeach()
  # zint builds its DLL whatever is asked; the program links it.
  list(APPEND qt_dlls ${prefix}/bin/libzint.dll)
  dunmora_windows_runtime_dlls(runtime)
  set(qt_plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll imageformats/qgif.dll
      imageformats/qico.dll sqldrivers/qsqlite.dll tls/qschannelbackend.dll)
  set(commands "")
  foreach(p ${qt_plugins})
    get_filename_component(dir ${p} DIRECTORY)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${DUNMORA_OUT}/${dir}
                         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${prefix}/plugins/${p} ${DUNMORA_OUT}/${dir}/)
  endforeach()
  # Qt's own Arabic texts (dialog buttons and the like), from Debian's qt6-translations-l10n.
  set(qm /usr/share/qt6/translations/qtbase_ar.qm)
  if(EXISTS ${qm})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${DUNMORA_OUT}/translations
                         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qm} ${DUNMORA_OUT}/translations/)
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/qt.conf.in "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")
  add_custom_target(dunmora_windows_folder ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DUNMORA_OUT}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_dlls} ${runtime} ${DUNMORA_OUT}/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/qt.conf.in ${DUNMORA_OUT}/qt.conf
    ${commands}
    COMMENT "Qt's and the compiler's DLLs beside dunmora.exe"
    VERBATIM)
endfunction()

# The tests that are built for Windows and run under wine: those of the layers below the
# application, of the plug-ins and the application's logic (the unit tests; the screen and
# backend tests need the development backend's library, a Linux program).
set(DUNMORA_WINDOWS_TEST_DIRS libs/base libs/reactive libs/routing libs/backend libs/docs libs/sheets einvoicing_core
    plugins app)

# The installer (NSIS, Debian's nsis): build/windows/dunmora-setup-<version>.exe, from the program
# folder as built. Not part of the default build: cmake --build --preset windows --target installer
function(dunmora_windows_installer)
  find_program(DUNMORA_MAKENSIS makensis)
  if(NOT DUNMORA_MAKENSIS)
    message(WARNING "makensis (Debian: nsis) not found: no installer target")
    return()
  endif()
  set(lists ${CMAKE_BINARY_DIR}/installer)
  set(out ${CMAKE_BINARY_DIR}/dunmora-setup-${PROJECT_VERSION}.exe)
  add_custom_target(installer
    COMMAND ${CMAKE_COMMAND} -E make_directory ${lists}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${DUNMORA_OUT} -DLISTS=${lists} -P ${CMAKE_SOURCE_DIR}/packaging/windows/lists.cmake
    COMMAND ${DUNMORA_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DSOURCE=${DUNMORA_OUT} -DLISTS=${lists}
            -DOUTFILE=${out} ${CMAKE_SOURCE_DIR}/packaging/windows/dunmora.nsi
    COMMENT "Installer ${out}"
    VERBATIM)
  add_dependencies(installer dunmora dunmora_windows_folder)
  if(TARGET app)
    add_dependencies(installer app)
  endif()
endfunction()

# The host's test tools for tests under wine (pdftotext, openssl, zbarimg, ...): the bridge of
# tests/support/wine/unix_tool.c under each tool's name in tests/tools, which the test preset puts
# on wine's path.
function(dunmora_windows_test_tools)
  add_executable(dunmora_unix_tool ${CMAKE_SOURCE_DIR}/tests/support/wine/unix_tool.c)
  target_link_options(dunmora_unix_tool PRIVATE -municode -static)
  target_link_libraries(dunmora_unix_tool PRIVATE shell32)
  set(dir ${CMAKE_BINARY_DIR}/tests/tools)
  set_target_properties(dunmora_unix_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
  set(commands "")
  foreach(tool pdfinfo pdffonts pdftotext pdftoppm zbarimg openssl xmllint oathtool qrencode python3 convert identify
               exiftool)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:dunmora_unix_tool> ${dir}/${tool}.exe)
  endforeach()
  # Qt's test library sits beside the test programs, not in the program's folder; their qt.conf
  # points Qt at its plug-ins in the prefix (Qt looks beside its own DLL otherwise).
  file(WRITE ${CMAKE_BINARY_DIR}/tests/qt.conf.in "[Paths]\nPrefix = ${DUNMORA_WINDOWS_PREFIX}\n")
  add_custom_target(dunmora_test_tools ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir} ${CMAKE_BINARY_DIR}/tests/bin
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${DUNMORA_WINDOWS_PREFIX}/bin/Qt6Test.dll ${CMAKE_BINARY_DIR}/tests/bin/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/tests/qt.conf.in ${CMAKE_BINARY_DIR}/tests/bin/qt.conf
    ${commands}
    DEPENDS dunmora_unix_tool
    VERBATIM)
endfunction()
