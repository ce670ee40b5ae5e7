# Shared build settings and helpers for every Corvex target.

# The architecture in Debian's terms, for the version banner.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|armv7.*)$")
  set(CORVEX_ARCH "armhf")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(CORVEX_ARCH "amd64")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CORVEX_ARCH "arm64")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86)$")
  set(CORVEX_ARCH "i386")
else()
  set(CORVEX_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
endif()

add_library(corvex_options INTERFACE)
target_compile_options(corvex_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wformat=2
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
target_compile_definitions(corvex_options INTERFACE _FILE_OFFSET_BITS=64)
if(CORVEX_ARCH STREQUAL "armhf" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Notes about an ARM calling-convention change in GCC 7 that concern only mixing old binaries.
  target_compile_options(corvex_options INTERFACE -Wno-psabi)
endif()
target_link_libraries(corvex_options INTERFACE Threads::Threads)

if(CORVEX_SANITIZE)
  string(REPLACE ";" "," _san "${CORVEX_SANITIZE}")
  target_compile_options(corvex_options INTERFACE -fsanitize=${_san} -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  target_link_options(corvex_options INTERFACE -fsanitize=${_san})
endif()

# Every subsystem is an OBJECT library: its objects go whole into each program that links it, so
# namespace-scope cvars, commands and loggers that nothing references still register themselves.
# Object libraries do not pass their objects on transitively, so programs name every subsystem they
# need through corvex_link_subsystems.
function(corvex_subsystem name)
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PUBLIC corvex_options)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

function(corvex_link_subsystems target)
  foreach(lib IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE ${lib})
  endforeach()
endfunction()

# The executable of a test program, linked to its subsystems and told where the build is.
function(corvex_test_executable name sources subsystems libs)
  add_executable(${name} ${sources})
  corvex_link_subsystems(${name} ${subsystems})
  target_link_libraries(${name} PRIVATE corvex_options GTest::gtest ${libs})
  # Tests that start programs of ours put CORVEX_EMULATOR in front of them: under user-mode
  # emulation an ARM process cannot exec another ARM program by itself.
  string(JOIN " " child_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  target_compile_definitions(${name} PRIVATE CORVEX_BINARY_DIR="${PROJECT_BINARY_DIR}"
    CORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" CORVEX_EMULATOR="${child_emulator}")
endfunction()

# A GoogleTest program beside the code it tests, registered with CTest.
#   corvex_test(NAME name SOURCES ... SUBSYSTEMS ... [LIBS ...] [LABELS ...])
function(corvex_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;SUBSYSTEMS;LIBS;LABELS" ${ARGN})
  if(NOT CORVEX_TESTS OR CORVEX_FUZZ)
    return()
  endif()
  corvex_test_executable(${T_NAME} "${T_SOURCES}" "${T_SUBSYSTEMS}" "GTest::gtest_main;${T_LIBS}")
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# A GoogleTest program that needs a GL window: its main starts a private Xvfb. Registered once per
# Mesa driver (llvmpipe; zink over lavapipe), labelled gl; "-driver" sets Mesa's software driver
# in the program's environment (a list of variables does not pass through test discovery).
#   corvex_gl_test(NAME name SOURCES ... SUBSYSTEMS ... [LIBS ...] [LABELS ...])
function(corvex_gl_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;SUBSYSTEMS;LIBS;LABELS" ${ARGN})
  if(NOT CORVEX_TESTS OR CORVEX_FUZZ)
    return()
  endif()
  corvex_test_executable(${T_NAME} "${T_SOURCES}" "${T_SUBSYSTEMS}" "${T_LIBS}")
  foreach(driver llvmpipe zink)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_SUFFIX ".${driver}" EXTRA_ARGS -driver ${driver} -set r_fullscreen 0
      PROPERTIES TIMEOUT 120 LABELS "gl;${T_LABELS}")
  endforeach()
endfunction()

# A libFuzzer target beside the parser it drives.
#   corvex_fuzzer(NAME name SOURCES ... SUBSYSTEMS ...)
function(corvex_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;SUBSYSTEMS" ${ARGN})
  if(NOT CORVEX_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  corvex_link_subsystems(${F_NAME} ${F_SUBSYSTEMS})
  target_link_libraries(${F_NAME} PRIVATE corvex_options)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY CORVEX_FUZZERS ${F_NAME})
endfunction()
