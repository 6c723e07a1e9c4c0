# Layers, each using only those below it: qvbase (common/) < qvcommon (c/common/)
# < objfmt, frontend/common < driver/common < the programs. qvbase compiles with
# common/ alone on its include path, so an include that reaches up fails.
file(GLOB QVBASE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/common/*.cpp)
file(GLOB QVCOMMON_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/c/common/*.cpp
  ${CMAKE_SOURCE_DIR}/c/common/qvt/pro/*.cpp
  ${CMAKE_SOURCE_DIR}/c/common/trelvo/*.cpp)

# The message catalogue is embedded into every program: the file in dat/ and
# the embedded copy are the same text.
set(QV_CATALOGUE ${CMAKE_SOURCE_DIR}/dat/en_msgs.txt)
set(QV_CATALOGUE_CPP ${CMAKE_BINARY_DIR}/gen/en_msgs_embed.cpp)
add_custom_command(OUTPUT ${QV_CATALOGUE_CPP}
  COMMAND ${CMAKE_COMMAND} -DIN=${QV_CATALOGUE} -DOUT=${QV_CATALOGUE_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_catalogue.cmake
  DEPENDS ${QV_CATALOGUE} ${CMAKE_SOURCE_DIR}/cmake/embed_catalogue.cmake
  VERBATIM)

add_library(qvbase STATIC ${QVBASE_SOURCES} ${QV_CATALOGUE_CPP})
target_include_directories(qvbase PUBLIC ${CMAKE_SOURCE_DIR}/common)
target_compile_definitions(qvbase PUBLIC QV_VERSION_TEXT="${QV_VERSION_TEXT}")
# The package zip's library is loaded by name when a run first adds a file
# to the package (common/qvzip.cpp), never linked: a program that makes
# no package maps neither it nor the libraries it pulls in. Its run-time
# name is the one the build machine's library gives itself.
find_library(QV_LIBZIP zip)
set(QV_LIBZIP_SONAME libzip.so)
if(QV_LIBZIP AND CMAKE_READELF)
  execute_process(COMMAND ${CMAKE_READELF} -d ${QV_LIBZIP} OUTPUT_VARIABLE dyn ERROR_QUIET)
  if(dyn MATCHES "Library soname: \\[([A-Za-z0-9_.+-]+)\\]")
    set(QV_LIBZIP_SONAME ${CMAKE_MATCH_1})
  endif()
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/common/qvzip.cpp PROPERTIES
  COMPILE_DEFINITIONS QV_LIBZIP_SONAME="${QV_LIBZIP_SONAME}")
target_link_libraries(qvbase PUBLIC ${CMAKE_DL_LIBS})

# qvcommon: linked into every program but vexa-pa; it brings qvbase.
add_library(qvcommon STATIC ${QVCOMMON_SOURCES})
target_include_directories(qvcommon PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/c/common)
target_link_libraries(qvcommon PUBLIC qvbase)
