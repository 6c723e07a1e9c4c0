# Builds the runtime libraries of the staged installation: the library
# sources of runtime/ preprocessed by macrox and parsed by parq into p-code,
# once per number-size variant, then put into a p-code library by stowr under
# every name the drivers' library_name hooks give for that variant, in the
# c90 and c99 library folders. Run with -DMACROX= -DPARQ= -DSTOWR= (the
# programs), -DSRC= (runtime/), -DINC= (include/), -DWORK= (a scratch folder)
# and -DLIB= (the staged zor/lib).
foreach(v MACROX PARQ STOWR SRC INC WORK LIB)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "runtime_libs.cmake: ${v} not given")
  endif()
endforeach()

# Under a sanitizer build the passes are instrumented; a leak at their exit
# is the leak checker's business in the tests, not a failed library build.
if(NOT DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()

# run(DIR dir COMMAND ...): one pass; a failure stops the build with its text.
function(run)
  cmake_parse_arguments(R "" "DIR" "COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND} WORKING_DIRECTORY ${R_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${R_COMMAND}")
    message(FATAL_ERROR "runtime library: ${line} failed (${status}):\n${out}${err}")
  endif()
endfunction()

# pcode(OUT var FAMILY macro STD std DOUBLE n FLOAT n PART intlib|stdlib):
# the p-code files of one library's sources for one variant, made in a
# folder of their own (their module names are the sources' names).
function(pcode)
  cmake_parse_arguments(P "" "OUT;FAMILY;STD;DOUBLE;FLOAT;PART" "" ${ARGN})
  set(dir ${WORK}/${P_FAMILY}-${P_STD}-d${P_DOUBLE}-f${P_FLOAT}/${P_PART})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  if(P_STD STREQUAL "c99")
    set(clib 1999)
  else()
    set(clib 1990)
  endif()
  file(GLOB sources RELATIVE ${SRC}/${P_PART} ${SRC}/${P_PART}/*.c)
  list(SORT sources)
  set(files)
  foreach(s IN LISTS sources)
    get_filename_component(stem ${s} NAME_WE)
    # The sources are named relative to their folder, so the p-code names
    # no path of the build machine.
    run(DIR ${SRC}/${P_PART} COMMAND ${MACROX} -I${INC} -D${P_FAMILY} -D__QVT__ -D_CLIB_VERSION=${clib}
        -D__SIZEOF_INT__=2 -D__SIZEOF_LONG__=4 -D__SIZEOF_FLOAT__=${P_FLOAT} -D__SIZEOF_DOUBLE__=${P_DOUBLE}
        -N255 ${s} ${dir}/${stem}.pre --include=language_support.h)
    run(DIR ${dir} COMMAND ${PARQ} --cmode=obc -v -N255 -u -Gstrings,const -M -B -Y -r
        ${stem}.pre ${stem}.parq ${dir}/${stem}.tmp)
    file(REMOVE ${dir}/${stem}.pre ${dir}/${stem}.tmp)
    list(APPEND files ${stem}.parq)
  endforeach()
  set(${P_OUT} ${dir} ${files} PARENT_SCOPE)
endfunction()

# library(NAME file DIR+FILES list): a fresh library of those p-code files.
function(library name)
  list(POP_FRONT ARGN dir)
  get_filename_component(folder ${name} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(REMOVE ${name})
  run(DIR ${dir} COMMAND ${STOWR} r ${name} ${ARGN})
endfunction()

foreach(std c90 c99)
  foreach(part intlib stdlib)
    # zorc: the double's size and the optimisation goal.
    foreach(d 24 32)
      math(EXPR bytes "${d} / 8")
      pcode(OUT made FAMILY __ZORC__ STD ${std} DOUBLE ${bytes} FLOAT 3 PART ${part})
      foreach(goal sz sp)
        library(${LIB}/${std}/zor-${part}-d${d}-${goal}.lpp ${made})
      endforeach()
    endforeach()
    # zorc18: the double's and the float's size, or the compatibility
    # modes' code-pointer width, and the optimisation goal.
    foreach(d 24 32)
      foreach(f 24 32)
        math(EXPR dbytes "${d} / 8")
        math(EXPR fbytes "${f} / 8")
        pcode(OUT made FAMILY __ZORC18__ STD ${std} DOUBLE ${dbytes} FLOAT ${fbytes} PART ${part})
        foreach(goal sz sp)
          library(${LIB}/${std}/zor18-${part}-obc-d${d}-f${f}-${goal}.lpp ${made})
        endforeach()
      endforeach()
    endforeach()
    foreach(cp p16 p24)
      pcode(OUT made FAMILY __ZORC18__ STD ${std} DOUBLE 3 FLOAT 3 PART ${part})
      foreach(goal sz sp)
        library(${LIB}/${std}/zor18-${part}-tovan-${cp}-${goal}.lpp ${made})
      endforeach()
    endforeach()
  endforeach()
endforeach()
