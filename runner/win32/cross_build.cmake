# The mingw-w64 cross build: the stand-in engine and plug-in DLLs, dunmora.exe and the window
# tests that run under wine. Everything runnable goes to bin/ so the DLLs sit beside the exe.
if(NOT DUNMORA_SOURCE_DIR)
  get_filename_component(DUNMORA_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/../.. ABSOLUTE)
endif()
option(DUNMORA_WIN32_TESTS "Build the window tests that run under wine" ON)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)

add_library(dunmora_warnings INTERFACE)
target_compile_options(dunmora_warnings INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra>)

# --- portable runner logic -------------------------------------------------------------
add_library(runner_core STATIC ${DUNMORA_SOURCE_DIR}/runner/core/src/runner_core.cpp)
target_include_directories(runner_core PUBLIC ${DUNMORA_SOURCE_DIR}/runner/core/include)
target_link_libraries(runner_core PRIVATE dunmora_warnings)

add_library(dunmora_engine_api INTERFACE)
target_include_directories(dunmora_engine_api INTERFACE ${DUNMORA_SOURCE_DIR}/engine/include
                                                        ${DUNMORA_SOURCE_DIR}/plugins/include)

# --- stand-in engine and plug-ins --------------------------------------------------------
add_library(dunmora_engine SHARED ${DUNMORA_SOURCE_DIR}/engine/stub/stub_engine.cpp)
target_compile_definitions(dunmora_engine PRIVATE DUNMORA_ENGINE_BUILD)
target_link_libraries(dunmora_engine PRIVATE dunmora_engine_api dunmora_warnings shcore)

set(DUNMORA_WIN32_PLUGINS "")
foreach(plugin deep_links:DeepLinksPluginRegister file_selector:FileSelectorPluginRegister
               secure_storage:SecureStoragePluginRegister printing:PrintingPluginRegister
               url_launcher:UrlLauncherPluginRegister)
  string(REPLACE ":" ";" parts ${plugin})
  list(GET parts 0 folder)
  list(GET parts 1 function)
  add_library(${folder}_plugin SHARED ${DUNMORA_SOURCE_DIR}/engine/stub/stub_plugin.cpp)
  target_compile_definitions(${folder}_plugin PRIVATE STUB_REGISTER=${function})
  target_link_libraries(${folder}_plugin PRIVATE dunmora_engine_api dunmora_engine dunmora_warnings)
  list(APPEND DUNMORA_WIN32_PLUGINS ${folder}_plugin)
endforeach()

# --- the runner -----------------------------------------------------------------------------
include(${CMAKE_CURRENT_SOURCE_DIR}/resources.cmake)

add_library(runner_win32 STATIC win32_window.cpp engine_window.cpp arguments.cpp display_placement.cpp)
target_include_directories(runner_win32 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(runner_win32 PUBLIC runner_core dunmora_engine_api dwmapi shell32 advapi32 user32
                                   PRIVATE dunmora_warnings)

add_executable(dunmora WIN32 main.cpp ${DUNMORA_RC})
target_include_directories(dunmora PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_options(dunmora PRIVATE -municode)
target_link_libraries(dunmora PRIVATE runner_win32 dunmora_engine ${DUNMORA_WIN32_PLUGINS} ole32 dunmora_warnings)

# The engine resolves its project against the folder beside the executable.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin/data)

# --- window tests, run under wine ------------------------------------------------------------
if(DUNMORA_WIN32_TESTS AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # A test engine lives inside the test program, so the engine's functions are defined, not imported.
  add_executable(runner_win32_window_test ${DUNMORA_SOURCE_DIR}/tests/runner/win32/window_test.cpp
                                          win32_window.cpp engine_window.cpp arguments.cpp
                                          display_placement.cpp)
  target_compile_definitions(runner_win32_window_test PRIVATE DUNMORA_ENGINE_BUILD)
  target_include_directories(runner_win32_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(runner_win32_window_test PRIVATE runner_core dunmora_engine_api gtest gtest_main dwmapi shell32
                                                         advapi32 user32 dunmora_warnings)
endif()
