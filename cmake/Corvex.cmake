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
# RESOURCE_LOCK names what its tests take from the whole machine, so that CTest runs no two of
# them at once. ENGINES marks a program whose tests run whole engines: under emulation each
# engine, its modules and its software GL keep several cores busy for minutes, so such a test
# counts as several of CTest's jobs there.
#   corvex_test(NAME name SOURCES ... SUBSYSTEMS ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK lock]
#     [ENGINES])
function(corvex_test)
  cmake_parse_arguments(T "ENGINES" "NAME;RESOURCE_LOCK" "SOURCES;SUBSYSTEMS;LIBS;LABELS" ${ARGN})
  if(NOT CORVEX_TESTS OR CORVEX_FUZZ)
    return()
  endif()
  corvex_test_executable(${T_NAME} "${T_SOURCES}" "${T_SUBSYSTEMS}" "GTest::gtest_main;${T_LIBS}")
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_ENGINES AND CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND properties PROCESSORS 4)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# A GoogleTest program that needs a GL window: its main starts a private Xvfb. Registered once per
# Mesa driver (llvmpipe; zink over lavapipe), labelled gl, or gl_<label> with one more label;
# "-driver" sets Mesa's software driver in the program's environment (a list of variables does not
# pass through test discovery).
#   corvex_gl_test(NAME name SOURCES ... SUBSYSTEMS ... [LIBS ...] [LABELS label])
function(corvex_gl_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;SUBSYSTEMS;LIBS;LABELS" ${ARGN})
  if(NOT CORVEX_TESTS OR CORVEX_FUZZ)
    return()
  endif()
  corvex_test_executable(${T_NAME} "${T_SOURCES}" "${T_SUBSYSTEMS}" "${T_LIBS}")
  # One label: a list does not survive test discovery. ctest selects labels by regular
  # expression, so "gl_threaded" is taken both by -L threaded and by -LE gl.
  set(labels gl)
  if(T_LABELS)
    set(labels gl_${T_LABELS})
  endif()
  foreach(driver llvmpipe zink)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_SUFFIX ".${driver}" NO_PRETTY_VALUES EXTRA_ARGS -driver ${driver} -set r_fullscreen 0
      PROPERTIES TIMEOUT 120 LABELS "${labels}")
  endforeach()
endfunction()


# A libFuzzer target beside the parser it drives, with the seed corpus it starts from in
# <name>_seeds beside the program: the files of the folder <name>_seeds beside its first source,
# and what its seed writer (the program seeds_<Name> of the SEED_WRITER sources, given the folder)
# adds, and what the SEED_COMMANDS (COMMAND lines naming the folder @CORPUS@, run after
# SEED_DEPENDS are built) write. Every target has seeds.
#   corvex_fuzzer(NAME name SOURCES ... SUBSYSTEMS ... [LIBS ...] [SEED_WRITER ...]
#     [SEED_COMMANDS COMMAND ... [COMMAND ...]] [SEED_DEPENDS ...])
function(corvex_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;SUBSYSTEMS;LIBS;SEED_WRITER;SEED_COMMANDS;SEED_DEPENDS"
    ${ARGN})
  if(NOT CORVEX_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  corvex_link_subsystems(${F_NAME} ${F_SUBSYSTEMS})
  target_link_libraries(${F_NAME} PRIVATE corvex_options ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${F_NAME} PRIVATE CORVEX_BINARY_DIR="${PROJECT_BINARY_DIR}")

  list(GET F_SOURCES 0 first_source)
  get_filename_component(source_dir ${CMAKE_CURRENT_SOURCE_DIR}/${first_source} DIRECTORY)
  set(kept ${source_dir}/${F_NAME}_seeds)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_seeds)
  set(commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${corpus}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus})
  set(inputs "")
  if(IS_DIRECTORY ${kept})
    file(GLOB kept_files CONFIGURE_DEPENDS ${kept}/*)
    list(APPEND inputs ${kept_files})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_directory ${kept} ${corpus})
  endif()
  if(F_SEED_WRITER)
    # Named apart from the targets, so that a search for "fuzz_*" programs finds targets only.
    string(REGEX REPLACE "^fuzz_" "seeds_" writer ${F_NAME})
    add_executable(${writer} ${F_SEED_WRITER})
    corvex_link_subsystems(${writer} ${F_SUBSYSTEMS})
    target_link_libraries(${writer} PRIVATE corvex_options ${F_LIBS})
    target_include_directories(${writer} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    list(APPEND inputs ${writer})
    # The writer is built with the sanitizers too; what it leaves allocated at exit is no fault.
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
      $<TARGET_FILE:${writer}> ${corpus})
  endif()
  if(F_SEED_COMMANDS)
    string(REPLACE "@CORPUS@" "${corpus}" seed_commands "${F_SEED_COMMANDS}")
    list(APPEND commands ${seed_commands})
    list(APPEND inputs ${F_SEED_DEPENDS})
  endif()
  if(NOT inputs)
    message(FATAL_ERROR "${F_NAME} has no seeds: add ${kept}/, a SEED_WRITER or SEED_COMMANDS")
  endif()
  add_custom_command(OUTPUT ${corpus}.stamp ${commands}
    COMMAND ${CMAKE_COMMAND} -E touch ${corpus}.stamp
    DEPENDS ${inputs}
    COMMENT "Writing the seed corpus of ${F_NAME}")
  add_custom_target(${F_NAME}_corpus ALL DEPENDS ${corpus}.stamp)
endfunction()

# A package written by the build with the package tool (tools/pakwriter): DIR/NAME_VERSION.cvk
# holding the MEMBERS, given as pairs of a name inside the package and a file. A generated member
# is one more pair naming the output of its custom command, in whatever folder that command is
# (Ninja, the only generator tools/build uses, follows file dependencies across folders). Defines
# the target pak-NAME, built by default.
#   corvex_package(NAME name VERSION version DIR dir MEMBERS <member> <file> [<member> <file>...])
function(corvex_package)
  cmake_parse_arguments(P "" "NAME;VERSION;DIR" "MEMBERS" ${ARGN})
  list(LENGTH P_MEMBERS count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "corvex_package(${P_NAME}): MEMBERS takes pairs of a member name and a file")
  endif()
  set(files)
  foreach(index RANGE 1 ${count} 2)
    list(GET P_MEMBERS ${index} file)
    list(APPEND files ${file})
  endforeach()
  set(package ${P_DIR}/${P_NAME}_${P_VERSION}.cvk)
  add_custom_command(
    OUTPUT ${package}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${P_DIR}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:pakwriter> ${package} ${P_MEMBERS}
    DEPENDS pakwriter ${files}
    COMMENT "Writing the package ${P_NAME}_${P_VERSION}.cvk"
    VERBATIM)
  add_custom_target(pak-${P_NAME} ALL DEPENDS ${package})
endfunction()
