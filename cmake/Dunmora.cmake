option(DUNMORA_BUILD_TESTS "Build the tests" ON)
option(DUNMORA_BUILD_BENCH "Build the benchmarks" ON)
# A semicolon list of top folders to build ("libs/reactive;einvoicing_core"), or "all".
# Lets one area be built and tested while another is half-written.
set(DUNMORA_COMPONENTS "all" CACHE STRING "Folders to build, or all")

add_library(dunmora_warnings INTERFACE)
target_compile_options(dunmora_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
target_compile_definitions(dunmora_warnings INTERFACE QT_USE_QSTRINGBUILDER)

function(dunmora_component_enabled dir out)
  set(on FALSE)
  if(DUNMORA_COMPONENTS STREQUAL "all")
    set(on TRUE)
  else()
    foreach(c ${DUNMORA_COMPONENTS})
      if(dir STREQUAL c OR dir MATCHES "^${c}/" OR c MATCHES "^${dir}/" OR dir STREQUAL "libs/base"
         OR dir STREQUAL "tests/support")
        set(on TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${on} PARENT_SCOPE)
endfunction()

macro(dunmora_component dir)
  dunmora_component_enabled(${dir} _on)
  if(_on AND EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

macro(dunmora_test_component dir)
  dunmora_component_enabled(${dir} _on)
  if(_on AND EXISTS ${CMAKE_SOURCE_DIR}/tests/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/${dir} ${CMAKE_BINARY_DIR}/tests/${dir})
  endif()
endmacro()

# dunmora_add_test(<name> LABELS <unit|ui|integration|wine> SOURCES ... [LIBS ...] [NO_QT_MAIN] [SERIAL])
# SERIAL: no other test runs beside this program's tests.
# One GoogleTest program; each TEST becomes its own ctest entry with the given labels. The
# default main makes a QApplication on the offscreen platform.
function(dunmora_add_test name)
  cmake_parse_arguments(T "NO_QT_MAIN;SERIAL" "TIMEOUT" "LABELS;SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  # The test's environment is compiled into the program (set before main unless already set):
  # ctest's ENVIRONMENT property does not survive gtest discovery intact, and this way a test
  # program started by hand behaves the same.
  set(_env "QT_QPA_PLATFORM=offscreen" "DUNMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
           "DUNMORA_BINARY_DIR=${CMAKE_BINARY_DIR}" ${T_ENVIRONMENT})
  set(_lines "")
  foreach(kv ${_env})
    string(FIND "${kv}" "=" eq)
    string(SUBSTRING "${kv}" 0 ${eq} k)
    math(EXPR eq1 "${eq} + 1")
    string(SUBSTRING "${kv}" ${eq1} -1 v)
    string(APPEND _lines "    setDefault(\"${k}\", R\"dmenv(${v})dmenv\");\n")
  endforeach()
  set(_env_src ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cpp)
  file(CONFIGURE OUTPUT ${_env_src} CONTENT "#include <cstdlib>
namespace {
// Sets a variable unless the environment already has it.
void setDefault(const char* key, const char* value) {
#if defined(_WIN32)
  if (!std::getenv(key)) _putenv_s(key, value);
#else
  ::setenv(key, value, 0);
#endif
}
struct TestEnv {
  TestEnv() {
${_lines}  }
} testEnv;
}  // namespace
")
  add_executable(${name} ${T_SOURCES} ${_env_src})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  if(T_NO_QT_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS} dunmora_warnings)
  else()
    target_link_libraries(${name} PRIVATE dunmora_test_main ${T_LIBS} dunmora_warnings)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(_serial FALSE)
  if(T_SERIAL)
    set(_serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${_serial})
endfunction()
