# dunmora.exe's resources: the version block, the manifest and the icon drawn at build time.
# Gives DUNMORA_RC, the resource script to compile into the program.
set(DUNMORA_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")
set(DUNMORA_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/dunmora.rc.in ${CMAKE_CURRENT_BINARY_DIR}/dunmora.rc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/dunmora.exe.manifest ${CMAKE_CURRENT_BINARY_DIR}/dunmora.exe.manifest @ONLY)
find_program(DUNMORA_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(DUNMORA_PYTHON NAMES python3 REQUIRED)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/dunmora.ico
  COMMAND ${DUNMORA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/make_icon.py ${CMAKE_CURRENT_BINARY_DIR}/dunmora.ico
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_icon.py
  COMMENT "Drawing the program icon")
set(DUNMORA_RC ${CMAKE_CURRENT_BINARY_DIR}/dunmora.rc)
set_source_files_properties(${DUNMORA_RC} PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/dunmora.ico;${CMAKE_CURRENT_BINARY_DIR}/dunmora.exe.manifest;${CMAKE_CURRENT_LIST_DIR}/resource.h")
