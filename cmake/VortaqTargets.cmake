# Small functions for the kinds of targets this project builds.  Every
# CMakeLists.txt below the top uses these, so that each kind of target gets
# the same include paths, definitions and link rules.
#
# Two include views exist:
#   server   - src/include and the generated headers: everything.
#   frontend - only the headers a client program may see (c.h, vq_config.h,
#              port/, common/, mb/ and the generated built-in object
#              identifiers of catalog/vq_builtin_oids.h, vq_type_oids.h and
#              vq_relation_oids.h, and the identifier ranges of
#              access/transam.h), assembled as links in
#              build/include-fe, so
#              that code built for clients cannot include a server header
#              even by accident.  FRONTEND is defined for it.
include_guard(GLOBAL)

# The build tree mirrors the installation layout (see vq_program).
set(VQ_BUILD_BINDIR ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
set(VQ_BUILD_SHAREDIR ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/vortaq)
set(VQ_BUILD_PKGLIBDIR ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR}/vortaq)
# The programs only installer actions and test drivers start (the service
# utilities), kept off a user's PATH.
set(VQ_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR}/vortaq)
set(VQ_BUILD_HELPERDIR ${CMAKE_BINARY_DIR}/${VQ_INSTALL_HELPERDIR})
set(VQ_TESTS_SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests)

set(VQ_SERVER_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/src/include ${CMAKE_BINARY_DIR}/include)

# The frontend view: the headers a client program may include, one entry per
# file or area directory of src/include (a file of an area that clients may
# not see otherwise is linked alone), and the generated headers of
# build/include that clients may include, each linked alone.
set(VQ_FRONTEND_HEADERS c.h port common mb
    access/transam.h access/xlogdefs.h access/xlog_internal.h access/xlogrecord_header.h access/slru_layout.h
    catalog/vq_control.h catalog/catversion.h)
set(VQ_FRONTEND_GENERATED_HEADERS catalog/vq_builtin_oids.h catalog/vq_type_oids.h catalog/vq_relation_oids.h)
set(VQ_FRONTEND_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include-fe)
file(MAKE_DIRECTORY ${VQ_FRONTEND_INCLUDE_DIR})
foreach(entry ${VQ_FRONTEND_HEADERS} ${VQ_FRONTEND_GENERATED_HEADERS})
  get_filename_component(entry_dir ${VQ_FRONTEND_INCLUDE_DIR}/${entry} DIRECTORY)
  file(MAKE_DIRECTORY ${entry_dir})
  if(entry IN_LIST VQ_FRONTEND_GENERATED_HEADERS)
    set(origin ${CMAKE_BINARY_DIR}/include/${entry})
  else()
    set(origin ${CMAKE_SOURCE_DIR}/src/include/${entry})
  endif()
  # a link made before the header moved to build/include points elsewhere
  set(current "")
  if(IS_SYMLINK ${VQ_FRONTEND_INCLUDE_DIR}/${entry})
    file(READ_SYMLINK ${VQ_FRONTEND_INCLUDE_DIR}/${entry} current)
  endif()
  if(NOT current STREQUAL origin)
    file(REMOVE ${VQ_FRONTEND_INCLUDE_DIR}/${entry})
    file(CREATE_LINK ${origin} ${VQ_FRONTEND_INCLUDE_DIR}/${entry} SYMBOLIC)
  endif()
endforeach()
if(NOT EXISTS ${VQ_FRONTEND_INCLUDE_DIR}/vq_config.h)
  file(CREATE_LINK ${CMAKE_BINARY_DIR}/include/vq_config.h ${VQ_FRONTEND_INCLUDE_DIR}/vq_config.h SYMBOLIC)
endif()
# Generated server headers go to build/include, which only the server view has.
set(VQ_FRONTEND_INCLUDE_DIRS ${VQ_FRONTEND_INCLUDE_DIR})

# Generated server headers (node records, the built-in function table, ...)
# are made by custom targets that attach themselves to vq_server_headers
# (add_dependencies(vq_server_headers <generator>)); every target with the
# server view depends on it, so no compile can start before they exist.
if(NOT TARGET vq_server_headers)
  add_custom_target(vq_server_headers)
endif()
# The generated headers of the frontend view, likewise for every target with
# that view.
if(NOT TARGET vq_frontend_headers)
  add_custom_target(vq_frontend_headers)
endif()

# Applies one include view to a target.
function(vq_use_view target view)
  if(view STREQUAL "FRONTEND")
    target_include_directories(${target} PRIVATE ${VQ_FRONTEND_INCLUDE_DIRS})
    target_compile_definitions(${target} PRIVATE FRONTEND)
    add_dependencies(${target} vq_frontend_headers)
  else()
    target_include_directories(${target} PRIVATE ${VQ_SERVER_INCLUDE_DIRS})
    add_dependencies(${target} vq_server_headers)
  endif()
endfunction()

# Without explicit SOURCES, a target takes every .cpp file of the calling
# directory.
macro(vq_default_sources var)
  if(NOT ${var})
    file(GLOB ${var} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
endmacro()

# Adds every .cpp file under the calling directory (recursively) to the
# server library.  Each area of src/backend has a CMakeLists.txt that calls
# this; a new file in an area needs no build edit.
function(vq_server_sources)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  target_sources(vqserver PRIVATE ${sources})
endfunction()

# vq_library(NAME <name> [FRONTEND] [SOURCES ...] [LIBS ...])
# A static library; without SOURCES, every .cpp file of the calling directory.
function(vq_library)
  cmake_parse_arguments(ARG "FRONTEND" "NAME" "SOURCES;LIBS" ${ARGN})
  vq_default_sources(ARG_SOURCES)
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  if(ARG_FRONTEND)
    vq_use_view(${ARG_NAME} FRONTEND)
  else()
    vq_use_view(${ARG_NAME} SERVER)
  endif()
  if(ARG_LIBS)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# vq_program(NAME <name> [FRONTEND] [HELPER] [SOURCES ...] [LIBS ...])
# A program.  A client program (FRONTEND) links the portability library and
# the frontend build of src/common; the server program links every object of
# the server (the object library vqserver) and exports its symbols to the
# plug-ins it loads.  A HELPER is a program that only installer actions and
# test drivers start: it goes to libexec/vortaq, not to bin/, so that its
# plain name (such as ping) never comes before a system program's on PATH.
function(vq_program)
  cmake_parse_arguments(ARG "FRONTEND;HELPER" "NAME" "SOURCES;LIBS" ${ARGN})
  vq_default_sources(ARG_SOURCES)
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  if(ARG_FRONTEND)
    vq_use_view(${ARG_NAME} FRONTEND)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} vqcommon_fe vqport)
  else()
    vq_use_view(${ARG_NAME} SERVER)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} vqserver)
    set_target_properties(${ARG_NAME} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  # The build tree is laid out like an installation: programs in <build>/bin,
  # beside <build>/share/vortaq, so that a program run from the build tree
  # finds its share and library directories by the relocation rule.
  if(ARG_HELPER)
    set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VQ_BUILD_HELPERDIR})
    install(TARGETS ${ARG_NAME} RUNTIME DESTINATION ${VQ_INSTALL_HELPERDIR})
  else()
    set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VQ_BUILD_BINDIR})
    install(TARGETS ${ARG_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  vq_runtime_member(${ARG_NAME})
endfunction()

# vq_runtime_member(<target>...)
# Adds installed targets to vq_runtime, the target scripts/run.sh builds, so
# that whatever "cmake --install" copies has been built by then.  Every
# function here that installs a target calls it; a target installed by an
# install() of its own directory calls vq_install_library instead.
# (tests/cli/install_tree.sh checks that nothing installed is left out.)
function(vq_runtime_member)
  set_property(GLOBAL APPEND PROPERTY VQ_RUNTIME_TARGETS ${ARGN})
endfunction()

# vq_install_library(NAME <target> DESTINATION <dir below the prefix>)
# A shared library that is not a server module (the installer action
# libraries, the libraries a JVM loads): installed to DESTINATION, built
# there in the build tree too, with a run path to its own directory, and a
# member of vq_runtime.
function(vq_install_library)
  cmake_parse_arguments(ARG "" "NAME;DESTINATION" "" ${ARGN})
  set_target_properties(${ARG_NAME} PROPERTIES
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${ARG_DESTINATION}
                        INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${ARG_NAME} LIBRARY DESTINATION ${ARG_DESTINATION})
  vq_runtime_member(${ARG_NAME})
endfunction()

# vq_build_tool(NAME <name> [SOURCES ...] [LIBS ...])
# A program that the build runs to make sources of other targets: a client
# program by its view and libraries, left in the build tree and never
# installed.
function(vq_build_tool)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  vq_default_sources(ARG_SOURCES)
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  vq_use_view(${ARG_NAME} FRONTEND)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} vqcommon_fe vqport)
endfunction()

# vq_plugin_module(NAME <name> [SOURCES ...] [LIBS ...] [OUTPUT_DIRECTORY dir])
# A shared object loaded by the server with dlopen.  It sees the server's
# headers and resolves the server's functions and data from the program that
# loads it, so it does not link the server library itself.  A module of the
# system lands in the build tree's package library directory and is
# installed there; a test fixture (declared under tests/) is neither.
function(vq_plugin_module)
  cmake_parse_arguments(ARG "" "NAME;OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  vq_default_sources(ARG_SOURCES)
  add_library(${ARG_NAME} MODULE ${ARG_SOURCES})
  vq_use_view(${ARG_NAME} SERVER)
  set_target_properties(${ARG_NAME} PROPERTIES PREFIX "" SUFFIX ".so")
  cmake_path(IS_PREFIX VQ_TESTS_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE fixture)
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${ARG_NAME} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  elseif(NOT fixture)
    set_target_properties(${ARG_NAME} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VQ_BUILD_PKGLIBDIR})
  endif()
  if(NOT fixture)
    install(TARGETS ${ARG_NAME} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/vortaq)
    vq_runtime_member(${ARG_NAME})
  endif()
  if(ARG_LIBS)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  endif()
endfunction()

# vq_unit_test([PROGRAM p SOURCES <file> ...] [FRONTEND] [LIBS ...] [DEPENDS ...]
#              [NOT_REPEATED <case> ...])
# The GoogleTest program of the calling directory under tests/unit: every
# .cpp file there, named test_<path below tests/unit with '_' for '/'>.
# Tests that need a process of their own (they change state the others of
# the directory rely on) are a second program of the same directory:
# PROGRAM p names it test_<path>_p, SOURCES lists its files (relative to
# the directory, or absolute for shared support), and the directory's own
# program leaves that directory's files of the list out, whichever of the
# two calls comes first.
# Server tests link the server library (vqserver_lib) and the test entry
# that creates the root memory context; FRONTEND tests link what a client program links.
# DEPENDS names targets (plug-in modules, programs) the tests need built.
# Besides one test per case, the program gets a test that runs all its cases
# twice over in one process, shuffled; NOT_REPEATED leaves out of that run
# the few cases too long to run twice (Suite.Case names, each with its
# reason in the calling file).
function(vq_unit_test)
  cmake_parse_arguments(ARG "FRONTEND" "PROGRAM" "LIBS;DEPENDS;NOT_REPEATED;SOURCES" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests/unit ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name "test_${rel}")
  if(ARG_PROGRAM)
    if(NOT ARG_SOURCES)
      message(FATAL_ERROR "vq_unit_test(PROGRAM ${ARG_PROGRAM}) in ${CMAKE_CURRENT_SOURCE_DIR} lists no SOURCES")
    endif()
    set(main_program ${name})
    set(name ${name}_${ARG_PROGRAM})
    set(sources)
    set(claimed)
    foreach(source ${ARG_SOURCES})
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND sources ${path})
      get_filename_component(dir ${path} DIRECTORY)
      if(dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        list(APPEND claimed ${path})
      endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY VQ_UNIT_TEST_CLAIMED ${claimed})
    if(TARGET ${main_program} AND claimed)
      get_target_property(main_sources ${main_program} SOURCES)
      list(REMOVE_ITEM main_sources ${claimed})
      set_property(TARGET ${main_program} PROPERTY SOURCES ${main_sources})
    endif()
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    get_property(claimed DIRECTORY PROPERTY VQ_UNIT_TEST_CLAIMED)
    if(claimed)
      list(REMOVE_ITEM sources ${claimed})
    endif()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FRONTEND)
    vq_use_view(${name} FRONTEND)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vqtestmain_fe)
  else()
    vq_use_view(${name} SERVER)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vqtestmain)
    # Plug-in modules loaded by a test resolve the server's symbols from it.
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  # Every test may use the run's cluster (tests/support/vq_test_fixture.h):
  # the fixture cluster_template1 makes it before any of them starts.  Its
  # path comes as a modification of the environment, a property of one
  # value, since the discovered tests' properties cannot carry lists.
  set(environment "VQ_TEST_TMPDIR=${CMAKE_BINARY_DIR}/tmp_check")
  set(cluster_environment "VQ_TEST_CLUSTER=set:${CMAKE_BINARY_DIR}/test-cluster")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "${environment}"
                                  ENVIRONMENT_MODIFICATION "${cluster_environment}"
                                  FIXTURES_REQUIRED cluster_template1)
  # The discovered tests run one case per process.  This one runs the whole
  # program twice over in one process, in an order shuffled with a fixed
  # seed, so that a test that leaves state behind for later ones fails.
  set(filter "*")
  if(ARG_NOT_REPEATED)
    list(JOIN ARG_NOT_REPEATED ":" excluded)
    set(filter "-${excluded}")
  endif()
  # In the sanitizer build, where every case runs several times slower, the
  # run is split into VQ_REPEAT_SHARDS programs, each repeating and
  # shuffling its share of the cases (GoogleTest's sharding), so that no one
  # of them takes much longer than the whole run of the plain build.
  if(VQ_REPEAT_SHARDS GREATER 1)
    math(EXPR last "${VQ_REPEAT_SHARDS} - 1")
    foreach(shard RANGE ${last})
      set(test_name ${name}.repeated_in_one_process.shard${shard})
      add_test(NAME ${test_name}
               COMMAND ${name} --gtest_repeat=2 --gtest_shuffle --gtest_random_seed=1
                       --gtest_filter=${filter})
      set_tests_properties(${test_name} PROPERTIES COST 1000
                           ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${VQ_REPEAT_SHARDS};GTEST_SHARD_INDEX=${shard}"
                           ENVIRONMENT_MODIFICATION "${cluster_environment}"
                           FIXTURES_REQUIRED cluster_template1)
    endforeach()
    return()
  endif()
  add_test(NAME ${name}.repeated_in_one_process
           COMMAND ${name} --gtest_repeat=2 --gtest_shuffle --gtest_random_seed=1
                   --gtest_filter=${filter})
  # Among the longest tests of the suite: started first when run in parallel.
  set_tests_properties(${name}.repeated_in_one_process PROPERTIES COST 1000
                       ENVIRONMENT "${environment}" ENVIRONMENT_MODIFICATION "${cluster_environment}"
                       FIXTURES_REQUIRED cluster_template1)
endfunction()

# vq_scaled_seconds(out base): base seconds times VQ_TEST_TIME_SCALE (from
# the environment when the build is configured; a number >= 1, default 1),
# rounded up to whole seconds.
function(vq_scaled_seconds out base)
  set(scale "$ENV{VQ_TEST_TIME_SCALE}")
  set(result ${base})
  if(scale MATCHES "^([0-9]+)(\\.([0-9]*))?$")
    set(whole ${CMAKE_MATCH_1})
    set(fraction "${CMAKE_MATCH_3}")
    # A fraction rounds the factor up: never a shorter limit than asked.
    if("${fraction}" MATCHES "[1-9]")
      math(EXPR whole "${whole} + 1")
    endif()
    if(whole GREATER 1)
      math(EXPR result "${base} * ${whole}")
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vq_fuzz_target(NAME n SOURCES ... CORPUS dir [SECONDS s] [CATALOGS]
#                [FRONTEND LIBS ...])
# A libFuzzer program over the server library (with FRONTEND: over the
# client libraries LIBS, as a client program links them), and a test that
# runs it for SECONDS (default 5) starting from the seed corpus in CORPUS.
# New inputs and crash artifacts go to the build tree, never into the seed
# directory.  With CATALOGS the program is a session of template1 on a copy
# of the run's cluster of its own (tests/fuzz/fuzz_session.h), which its
# test finds as the unit tests do.
function(vq_fuzz_target)
  cmake_parse_arguments(ARG "FRONTEND;CATALOGS" "NAME;CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 5)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  if(ARG_FRONTEND)
    vq_use_view(${ARG_NAME} FRONTEND)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} vqcommon_fe vqport)
  else()
    vq_use_view(${ARG_NAME} SERVER)
    target_link_libraries(${ARG_NAME} PRIVATE vqserver_lib)
  endif()
  set(workdir ${CMAKE_BINARY_DIR}/fuzz/${ARG_NAME})
  file(MAKE_DIRECTORY ${workdir}/corpus)
  # The limit on one input is a wait like the tests' own: stretched by
  # VQ_TEST_TIME_SCALE as found when the build is configured.
  vq_scaled_seconds(input_limit 10)
  add_test(NAME ${ARG_NAME}
           COMMAND ${ARG_NAME} -max_total_time=${ARG_SECONDS} -timeout=${input_limit} -rss_limit_mb=2048
                   -artifact_prefix=${workdir}/ ${workdir}/corpus ${ARG_CORPUS})
  if(ARG_CATALOGS)
    target_sources(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_session.cpp)
    target_link_libraries(${ARG_NAME} PRIVATE vqtestsupport)
    target_compile_definitions(${ARG_NAME} PRIVATE VQ_BUILD_DIR="${CMAKE_BINARY_DIR}")
    set_tests_properties(${ARG_NAME} PROPERTIES
                         ENVIRONMENT "VQ_TEST_TMPDIR=${CMAKE_BINARY_DIR}/tmp_check;VQ_TEST_CLUSTER=${CMAKE_BINARY_DIR}/test-cluster"
                         FIXTURES_REQUIRED cluster_template1)
  endif()
endfunction()

# Adds every immediate or deeper subdirectory of the calling directory that
# has a CMakeLists.txt of its own, in a stable order.  Used where a tree of
# areas grows often (src/backend, tests/unit), so that adding an area is
# adding its directory and nothing else.
function(vq_add_subdirectories_with_lists)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file ${lists})
    get_filename_component(dir ${list_file} DIRECTORY)
    # A directory whose parent already has a list is added by that parent.
    get_filename_component(parent ${dir} DIRECTORY)
    set(nested FALSE)
    while(parent)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/CMakeLists.txt)
        set(nested TRUE)
        break()
      endif()
      get_filename_component(parent ${parent} DIRECTORY)
    endwhile()
    if(NOT nested)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
