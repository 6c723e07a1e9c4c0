# Installation data and the empty directories of the staged tree.
add_custom_target(stage_data ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory
          ${QV_STAGE}/bin ${QV_STAGE}/zor/bin ${QV_STAGE}/zor/dat ${QV_STAGE}/zor/include
          ${QV_STAGE}/zor/lib ${QV_STAGE}/zor/sources ${QV_STAGE}/zor-as/bin ${QV_STAGE}/vexa/bin
          ${QV_STAGE}/vexa/include
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/dat ${QV_STAGE}/zor/dat
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/include ${QV_STAGE}/zor/include
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/docs ${QV_STAGE}/docs
  VERBATIM)
if(EXISTS ${CMAKE_SOURCE_DIR}/dat/deviceSupport.xml)
  add_custom_command(TARGET stage_data POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/dat/deviceSupport.xml ${QV_STAGE}/bin/
    VERBATIM)
endif()

# The manifest of every staged file, written last: after every program and
# all the data are in place, on every build (a rebuilt program changes it).
get_property(qv_staged GLOBAL PROPERTY QV_STAGED_TARGETS)
add_custom_target(stage_manifest ALL
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${QV_STAGE} -P ${CMAKE_SOURCE_DIR}/cmake/manifest.cmake
  VERBATIM)
add_dependencies(stage_manifest stage_data ${qv_staged})
