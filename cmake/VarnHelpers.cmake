# Helpers shared by the folder CMakeLists.txt files.

# varn_sources(<var> <dir> [EXCLUDE name...])
# Collects the modules (*.cpp) of a folder, so that a new module needs no
# change to any CMakeLists.txt.
function(varn_sources var dir)
  cmake_parse_arguments(A "" "" "EXCLUDE" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(x IN LISTS A_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "/${x}$")
  endforeach()
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# varn_test_code(<target>)
# A target of test code (test programs, their helpers and stand-ins) is
# compiled with VARN_TEST_CODE_FLAGS after its build type's flags: the
# product's modules keep the build type's optimisation, the test code is
# compiled unoptimised with line tables only (-O0 -g1). A test file's compile
# is mostly code generation of its own test bodies, which at -O2 -g takes
# twice as long, and three builds compile the whole suite; what is under test
# is still the optimised product. Empty in the libFuzzer build, whose stand-ins
# are fuzzed with the product.
#
# In the sanitizer build the test code keeps AddressSanitizer but leaves out
# UndefinedBehaviorSanitizer's checks (VARN_TEST_CODE_UBSAN=OFF): they take
# half of a test file's compile (the vptr check alone 2-7 s of a large one),
# for checks of the test code itself. The product's modules keep both, and
# every program links both runtimes, so the suite runs against the product as
# fully instrumented as before. What goes unchecked for undefined behaviour:
# the test code, and an inline function of a product header where the linker
# keeps the test file's copy; its memory accesses stay checked.
function(varn_test_code target)
  if(VARN_FUZZ)
    return()
  endif()
  if(VARN_SANITIZE AND NOT VARN_TEST_CODE_UBSAN)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  if(NOT VARN_TEST_CODE_FLAGS)
    return()
  endif()
  separate_arguments(flags UNIX_COMMAND "${VARN_TEST_CODE_FLAGS}")
  target_compile_options(${target} PRIVATE ${flags})
endfunction()

# varn_test_program(<name> SOURCES ... [LIBS ...] [NO_PCH])
# An executable of test code: its libraries, then GoogleTest, the tree's
# include folders, the test code's flags (varn_test_code) and the precompiled
# GoogleTest header (varn_gtest_pch).
function(varn_test_program name)
  cmake_parse_arguments(A "NO_PCH" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  varn_test_code(${name})
  if(NOT A_NO_PCH AND TARGET varn_gtest_pch)
    target_precompile_headers(${name} REUSE_FROM varn_gtest_pch)
  endif()
endfunction()

# varn_gtest_pch()
# One precompiled <gtest/gtest.h> per build, shared by every test program:
# its parse is a good part of every test file's compile at -O0. Only the
# header every test file includes anyway goes in, so the precompiled header
# hides no missing include; the product's own modules never use it. GCC uses
# it for every file compiled with the same code-generation flags (the test
# programs' own definitions do not appear in it), which the test code's flags
# (varn_test_code) make the same in every test program; a program whose flags
# differ would fail on -Winvalid-pch and takes NO_PCH (varn_add_gtest).
# Only where the test code is compiled unoptimised (-O0 in
# VARN_TEST_CODE_FLAGS, or a Debug build): GCC 12 loses the system-header
# mark of the precompiled libstdc++ code, so an optimised test would report
# its string copies inlined into a test (-Warray-bounds), which it suppresses
# when the headers are read as text. VARN_PCH=OFF turns it off.
function(varn_gtest_pch)
  if(NOT VARN_PCH OR TARGET varn_gtest_pch)
    return()
  endif()
  if(NOT VARN_TEST_CODE_FLAGS MATCHES "(^| )-O0( |$)" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/varn_gtest_pch.cpp "// The precompiled GoogleTest header of the test programs.\n")
  add_library(varn_gtest_pch STATIC ${PROJECT_BINARY_DIR}/varn_gtest_pch.cpp)
  target_link_libraries(varn_gtest_pch PRIVATE GTest::gtest)
  varn_test_code(varn_gtest_pch)
  target_precompile_headers(varn_gtest_pch PRIVATE <gtest/gtest.h>)
endfunction()

# varn_add_gtest(<name> SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s] [NO_PCH]
#                [SHARDS n])
# One test executable, registered with CTest under its own name. With SHARDS
# n it is registered n times, as <name> and <name>_shard1 ... <name>_shard<n-1>,
# each running every n-th of its tests (GoogleTest's sharding), so that a
# program much longer than the others (the library through the host program,
# above all under emulation) runs on several cores; its shards are started
# first.
function(varn_add_gtest name)
  cmake_parse_arguments(A "NO_PCH" "TIMEOUT;SHARDS" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  set(pch)
  if(A_NO_PCH)
    set(pch NO_PCH)
  endif()
  varn_test_program(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS} ${pch})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR AND VARN_EMULATOR_ARGV0_OPTION)
    # Under emulation the test program runs through a launcher of its own,
    # which the program sees as its argv[0]: a death test that starts the
    # program anew (GoogleTest's "threadsafe" style) starts the launcher,
    # since a foreign executable cannot be started directly.
    # Run by hand, it sets what CTest would.
    set(launcher ${CMAKE_CURRENT_BINARY_DIR}/${name}.emu)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" quoted)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " words)
    file(GENERATE OUTPUT ${launcher}
         CONTENT "#!/bin/sh
: \"\${VARN_TEST_EMULATOR:=${words}}\" \"\${VARN_TEST_TIME_SCALE:=${VARN_TEST_TIME_SCALE}}\"
export VARN_TEST_EMULATOR VARN_TEST_TIME_SCALE
exec \"${quoted}\" ${VARN_EMULATOR_ARGV0_OPTION} \"$0\" \"$<TARGET_FILE:${name}>\" \"$@\"
"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(command ${launcher})
  else()
    set(command ${name})
  endif()
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  math(EXPR last "${A_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test ${name})
    if(shard GREATER 0)
      set(test ${name}_shard${shard})
    endif()
    add_test(NAME ${test} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${A_TIMEOUT})
    if(A_ENV)
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${A_ENV}")
    endif()
    if(A_SHARDS GREATER 1)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                   "GTEST_TOTAL_SHARDS=${A_SHARDS}" "GTEST_SHARD_INDEX=${shard}")
      set_tests_properties(${test} PROPERTIES COST 1000)
    endif()
    varn_test_environment(${test})
  endforeach()
endfunction()

# varn_test_environment(<test>)
# What a test run needs to know of a cross build: the emulator that the test
# utilities put in front of a program they start (VARN_TEST_EMULATOR, words
# separated by blanks) and the factor of every deadline.
function(varn_test_environment test)
  set(env "VARN_TEST_TIME_SCALE=${VARN_TEST_TIME_SCALE}")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    list(APPEND env "VARN_TEST_EMULATOR=${emulator}")
  endif()
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${env})
endfunction()

# varn_lvl_library(<target>)
# The link flags of the editor library (and of test libraries standing in for
# it): position-independent, hidden visibility, bound symbolically, exporting
# only the LVL_ entry points, every symbol resolved at link time. The server
# loads it with dlopen and is never linked with -rdynamic, so neither side
# binds to the other's helpers.
function(varn_lvl_library target)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    PREFIX "")
  target_link_options(${target} PRIVATE
    -Wl,-Bsymbolic
    -Wl,-z,defs
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/lvl_exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/lvl_exports.map)
endfunction()

# varn_use_lld()
# With VARN_LLD (off by default), every program and library is linked by lld
# when it is installed: a sanitizer test program of 60 MB takes GNU ld about
# 5 s, lld about 1 s. Off since lld resolves archives regardless of their
# order: server_core_fakelog_tests, whose stand-in logger comes before the
# server's library, then gets the server's logger too (duplicate symbols in
# the sanitizer build). Not for cross builds: the cross compiler looks for a
# linker of its own target's name.
function(varn_use_lld)
  if(NOT VARN_LLD OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  find_program(VARN_LLD_PROGRAM ld.lld)
  if(NOT VARN_LLD_PROGRAM)
    return()
  endif()
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VARN_LLD_WORKS)
  if(VARN_LLD_WORKS)
    add_link_options(-fuse-ld=lld)
  endif()
endfunction()

# varn_use_ccache()
# Every compile goes through ccache when it is installed (VARN_CCACHE), the
# cache in ccache's own folder outside the tree (CCACHE_DIR moves it), so that
# a later build on this machine, of any clone, reuses what an earlier one
# compiled. Paths below the source folder count relative to it and the
# compiler's working folder does not count, so that clones in different
# folders share their entries. ccache keys on the compiler and every flag:
# the plain, sanitizer, cross and clang builds never take each other's
# objects.
function(varn_use_ccache)
  if(NOT VARN_CCACHE OR CMAKE_CXX_COMPILER_LAUNCHER)
    return()
  endif()
  find_program(VARN_CCACHE_PROGRAM ccache)
  if(NOT VARN_CCACHE_PROGRAM)
    return()
  endif()
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros ${VARN_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
endfunction()

# varn_exclude_benches(<dir>)
# Takes every benchmark program (a target named *_bench) of <dir> and the
# folders below it out of the default build. The targets stay defined, so
# bench/*.sh still build theirs by name; a build that never runs them (the
# cross-build, the sanitizer builds) does not compile them.
function(varn_exclude_benches dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    if(t MATCHES "_bench$")
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    varn_exclude_benches(${d})
  endforeach()
endfunction()
