# Helpers shared by every directory of the build.

# qv_add_dir(dir): a folder of the tree joins the build. Test code is built
# for a quick build rather than a quick run, and without debug information
# (three quarters of the compile time went to it): the unit tests and their
# support unoptimised, the tools and stand-ins that the end-to-end tests run
# over and over at -O1. A Debug build keeps its own flags everywhere.
set(QV_TEST_OPT_tests/unit -O0)
set(QV_TEST_OPT_tests/support -O0)
set(QV_TEST_OPT_tests/standins -O1)
set(QV_TEST_OPT_tests/tools -O1)
function(qv_add_dir dir)
  set(opt ${QV_TEST_OPT_${dir}})
  if(opt AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    string(TOUPPER "${CMAKE_BUILD_TYPE}" cfg)
    set(CMAKE_CXX_FLAGS_${cfg} "${opt} -DNDEBUG")
    set(CMAKE_C_FLAGS_${cfg} "${opt} -DNDEBUG")
  endif()
  add_subdirectory(${dir})
endfunction()

# qv_stage(TARGET dest-subdir): copy a built program into the staged tree.
# Programs are copied, never linked: a running program resolves its own path
# through links, and must find its installation from where it really lies.
function(qv_stage target subdir)
  qv_staged(${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_STAGE}/${subdir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${QV_STAGE}/${subdir}/
    VERBATIM)
endfunction()

# qv_staged(TARGET): the target puts files into the staged tree, so the
# manifest is written after it.
function(qv_staged target)
  set_property(GLOBAL APPEND PROPERTY QV_STAGED_TARGETS ${target})
endfunction()

# qv_program(NAME name DEST subdir SOURCES ... [LIBS ...]): a program of the
# system, linked with the common library and staged.
function(qv_program)
  cmake_parse_arguments(P "" "NAME;DEST" "SOURCES;LIBS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE qvcommon ${P_LIBS})
  qv_stage(${P_NAME} ${P_DEST})
endfunction()

# qv_unit_test([LEAKCHECK] NAME name SOURCES ... [LIBS ...] [COMPONENT word]): a
# GoogleTest program whose cases run under ctest with the label "unit",
# linked with the test support library (tests/support). With COMPONENT the
# program takes the common library's hooks from tests/support/program_hooks.cpp
# under that component name; without it, the test supplies its own.
function(qv_unit_test)
  cmake_parse_arguments(T "LEAKCHECK" "NAME;COMPONENT" "SOURCES;LIBS" ${ARGN})
  if(T_COMPONENT)
    list(APPEND T_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/program_hooks.cpp)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_COMPONENT)
    target_compile_definitions(${T_NAME} PRIVATE QV_TEST_COMPONENT="${T_COMPONENT}")
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qvtestsupport GTest::gtest GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QV_BINARY_DIR="${CMAKE_BINARY_DIR}" QV_STAGE="${QV_STAGE}")
  # LEAKCHECK: the sanitizer build runs these tests (and the programs they
  # start) with LeakSanitizer on, whatever the run's own ASAN_OPTIONS say.
  if(T_LEAKCHECK AND QV_SANITIZE)
    gtest_discover_tests(${T_NAME} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
  else()
    gtest_discover_tests(${T_NAME} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# qv_e2e_test(NAME name COMMAND ...): an end-to-end test that runs staged
# programs; it sees the staged tree, the source tree and the build tree.
# The long ones start first: ctest orders by cost, and a fresh build tree
# has no timings of its own, so they carry their seconds under the
# sanitizers. Those that spread their cases over processes (the workers of
# tests/e2e/lib.sh) take that many of ctest's slots.
set(QV_TEST_COST_e2e_aszor_opt_behaviour 15)
set(QV_TEST_COST_e2e_objfmt_hostile 12)
set(QV_TEST_COST_e2e_parq_gcc_torture 20)
set(QV_TEST_COST_e2e_frontends_selftest 15)
set(QV_TEST_COST_e2e_aszor_sources 13)
set(QV_TEST_COST_e2e_selftest_stage 11)
set(QV_TEST_COST_e2e_macrox_diff_gcc 9)
set(QV_TEST_COST_e2e_zorc_c_compile 7)
set(QV_TEST_COST_e2e_stowr_hostile 5)
set(QV_TEST_PROCESSORS_e2e_aszor_opt_behaviour 4)
set(QV_TEST_PROCESSORS_e2e_objfmt_hostile 4)
set(QV_TEST_PROCESSORS_e2e_parq_gcc_torture 4)
function(qv_e2e_test)
  cmake_parse_arguments(E "" "NAME" "COMMAND" ${ARGN})
  add_test(NAME ${E_NAME} COMMAND ${E_COMMAND})
  set(jobs ${QV_TEST_PROCESSORS_${E_NAME}})
  if(NOT jobs)
    set(jobs 1)
  endif()
  set_tests_properties(${E_NAME} PROPERTIES LABELS e2e PROCESSORS ${jobs}
    ENVIRONMENT "QV_STAGE=${QV_STAGE};QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_BINARY_DIR=${CMAKE_BINARY_DIR};QV_TEST_JOBS=${jobs}")
  if(DEFINED QV_TEST_COST_${E_NAME})
    set_tests_properties(${E_NAME} PROPERTIES COST ${QV_TEST_COST_${E_NAME}})
  endif()
endfunction()

# qv_add_subdirs(): every folder directly below the current source folder
# that holds a CMakeLists.txt joins the build, in name order.
function(qv_add_subdirs)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${entry} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

# qv_e2e_scripts(PREFIX prefix): every *.sh of the current source folder is
# one end-to-end test named prefix + the script's name, except lib.sh, which
# the scripts source.
function(qv_e2e_scripts)
  cmake_parse_arguments(S "" "PREFIX" "" ${ARGN})
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.sh)
  foreach(s IN LISTS scripts)
    get_filename_component(n ${s} NAME_WE)
    if(NOT n STREQUAL "lib")
      qv_e2e_test(NAME ${S_PREFIX}${n} COMMAND bash ${s})
    endif()
  endforeach()
endfunction()

# qv_unit_areas(): one GoogleTest program per folder below the current one
# (an area), from the area's *.cpp, linked with the common library and
# taking the test support's program hooks under the area's name. An area
# with needs of its own brings its own CMakeLists.txt instead.
function(qv_unit_areas)
  file(GLOB areas LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(area IN LISTS areas)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${area})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${area})
    else()
      file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
      if(srcs)
        qv_unit_test(NAME unit_${area} SOURCES ${srcs} LIBS qvcommon COMPONENT ${area})
      endif()
    endif()
  endforeach()
endfunction()
