# dunmora.exe in the Windows build of the whole program (preset "windows"): the runner hosts the
# Qt engine and the five plug-ins built beside it. (The Linux build cross-builds this folder
# separately with a stand-in engine for the runner's own wine tests: cross_build.cmake.)
enable_language(RC)
include(${CMAKE_CURRENT_SOURCE_DIR}/resources.cmake)

add_library(runner_win32 STATIC win32_window.cpp engine_window.cpp arguments.cpp display_placement.cpp)
target_include_directories(runner_win32 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(runner_win32 PUBLIC runner_core dunmora_engine dunmora_plugin_api dwmapi shell32 advapi32 user32
                                   PRIVATE dunmora_warnings)

add_executable(dunmora WIN32 main.cpp ${DUNMORA_RC})
target_link_options(dunmora PRIVATE -municode)
# The plug-ins are bound when the program loads: it does not start without them.
target_link_libraries(dunmora PRIVATE runner_win32 ${DUNMORA_PLUGIN_TARGETS} ole32 dunmora_warnings)
if(TARGET app)
  add_dependencies(dunmora app)
endif()
