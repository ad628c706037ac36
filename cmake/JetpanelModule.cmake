# jetpanel_add_module(MODULE_FILE_NAME
#   SOURCES src.cpp...            the module's records and callbacks
#   ART set                       the art set that draws its bitmaps
#   BITMAPS 0x1000 0x2000 ...     the resource ids the module carries
#   [DEFINES NAME=VALUE ...]
#   [FIXTURE])                    a test fixture: built in ${JETPANEL_FIXTURE_DIR}
#                                 and left out of the panel
#
# Builds MODULE_FILE_NAME.so in ${JETPANEL_MODULE_DIR}: a shared object that
# exports only ImportTable and Linkage and carries its bitmaps in the
# section .jetpanel.res, which panelhost reads from the file.
function(jetpanel_add_module name)
  cmake_parse_arguments(M "FIXTURE" "ART" "SOURCES;BITMAPS;DEFINES" ${ARGN})
  if(NOT M_SOURCES OR NOT M_ART OR NOT M_BITMAPS)
    message(FATAL_ERROR "jetpanel_add_module(${name}): SOURCES, ART and BITMAPS are required")
  endif()

  set(artdir ${CMAKE_BINARY_DIR}/art/${name})
  set(res ${artdir}/${name}.res)
  add_custom_command(
    OUTPUT ${res}
    COMMAND jetpanel-art ${M_ART} ${artdir} ${name} ${M_BITMAPS}
    DEPENDS jetpanel-art
    COMMENT "Drawing the bitmaps of ${name}"
    VERBATIM)

  set(embed ${artdir}/resources.S)
  file(WRITE ${embed}.in
    "    .section .jetpanel.res,\"\",@progbits\n"
    "    .incbin \"${res}\"\n"
    "    .section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${embed}.in ${embed} COPYONLY)
  set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${res})

  add_library(${name} MODULE ${M_SOURCES} ${embed})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${M_DEFINES})
  if(NOT JETPANEL_SANITIZE)
    # The sanitizer runtime lives in the host, so only a plain build can
    # insist that the module resolves everything itself.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(M_FIXTURE)
    set(outdir ${JETPANEL_FIXTURE_DIR})
  else()
    set(outdir ${JETPANEL_MODULE_DIR})
    set_property(GLOBAL APPEND PROPERTY JETPANEL_MODULES ${name})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
endfunction()
