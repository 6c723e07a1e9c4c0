# Writes the staged installation's manifest with the installation's own
# qvt-cc --selfinit, quietly unless it fails. Run with -DSTAGE=<version dir>.
execute_process(COMMAND ${STAGE}/bin/qvt-cc --selfinit=${STAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the manifest of ${STAGE} was not written:\n${out}${err}")
endif()
