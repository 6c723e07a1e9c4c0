# Installation data and the empty directories of the staged tree.
add_custom_target(stage_data ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory
          ${QV_STAGE}/bin ${QV_STAGE}/zor/bin ${QV_STAGE}/zor/dat ${QV_STAGE}/zor/include
          ${QV_STAGE}/zor/lib ${QV_STAGE}/zor/sources ${QV_STAGE}/zor-as/bin ${QV_STAGE}/vexa/bin
          ${QV_STAGE}/vexa/include
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/dat ${QV_STAGE}/zor/dat
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/include ${QV_STAGE}/zor/include
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/runtime/vexa/include ${QV_STAGE}/vexa/include
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/docs ${QV_STAGE}/docs
  VERBATIM)
if(EXISTS ${CMAKE_SOURCE_DIR}/dat/deviceSupport.xml)
  add_custom_command(TARGET stage_data POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/dat/deviceSupport.xml ${QV_STAGE}/bin/
    VERBATIM)
endif()

# The runtime: the sources the drivers compile into a program, for each C
# standard's folder, the include folders the drivers search, and the runtime
# libraries made from runtime/ by our own passes (macrox, parq, stowr).
file(GLOB_RECURSE qv_runtime_inputs CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/runtime/* ${CMAKE_SOURCE_DIR}/include/*)
set(qv_runtime_stamp ${CMAKE_BINARY_DIR}/runtime/libraries.stamp)
add_custom_command(OUTPUT ${qv_runtime_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory
          ${QV_STAGE}/zor/include/c90 ${QV_STAGE}/zor/include/c99 ${QV_STAGE}/zor/include/proc
          ${QV_STAGE}/zor/include/legacy
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QV_STAGE}/zor/sources/c90 ${QV_STAGE}/zor/sources/c99
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/runtime/zor ${QV_STAGE}/zor/sources/c90/zor
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/runtime/zor18 ${QV_STAGE}/zor/sources/c90/zor18
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/runtime/common ${QV_STAGE}/zor/sources/c90/common
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${QV_STAGE}/zor/sources/c90 ${QV_STAGE}/zor/sources/c99
  COMMAND ${CMAKE_COMMAND} -DMACROX=$<TARGET_FILE:macrox> -DPARQ=$<TARGET_FILE:parq> -DSTOWR=$<TARGET_FILE:stowr>
          -DSRC=${CMAKE_SOURCE_DIR}/runtime -DINC=${CMAKE_SOURCE_DIR}/include -DWORK=${CMAKE_BINARY_DIR}/runtime
          -DLIB=${QV_STAGE}/zor/lib -P ${CMAKE_SOURCE_DIR}/cmake/runtime_libs.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${qv_runtime_stamp}
  DEPENDS macrox parq stowr ${qv_runtime_inputs} ${CMAKE_SOURCE_DIR}/cmake/runtime_libs.cmake
  COMMENT "Staging the runtime sources and libraries"
  VERBATIM)
add_custom_target(stage_runtime ALL DEPENDS ${qv_runtime_stamp})
add_dependencies(stage_runtime stage_data)
qv_staged(stage_runtime)

# The manifest of every staged file, written last: after every program and
# all the data are in place, on every build (a rebuilt program changes it).
get_property(qv_staged GLOBAL PROPERTY QV_STAGED_TARGETS)
add_custom_target(stage_manifest ALL
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${QV_STAGE} -P ${CMAKE_SOURCE_DIR}/cmake/manifest.cmake
  VERBATIM)
add_dependencies(stage_manifest stage_data ${qv_staged})
