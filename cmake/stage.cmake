# Installation data and the empty directories of the staged tree.
add_custom_target(stage_data ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory
          ${QV_STAGE}/bin ${QV_STAGE}/zor/bin ${QV_STAGE}/zor/dat ${QV_STAGE}/zor/include
          ${QV_STAGE}/zor/lib ${QV_STAGE}/zor/sources ${QV_STAGE}/zor-as/bin ${QV_STAGE}/vexa/bin
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/dat ${QV_STAGE}/zor/dat
  VERBATIM)
if(EXISTS ${CMAKE_SOURCE_DIR}/dat/deviceSupport.xml)
  add_custom_command(TARGET stage_data POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/dat/deviceSupport.xml ${QV_STAGE}/bin/
    VERBATIM)
endif()
