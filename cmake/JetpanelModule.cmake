# jetpanel_add_module(MODULE_FILE_NAME
#   SOURCES src.cpp...            the module's records and callbacks
#   ART set                       the art set that draws its bitmaps (art.cpp
#                                 registers it with JETPANEL_ART_SET)
#   [ART_SOURCES art.cpp ...]     compiled into jetpanel-art, the build's art tool
#   BITMAPS 0x1000 0x2000 ...     the resource ids the module carries
#   [TESTS x_test.cpp ...]        host tests: run natively and, against the .gau
#                                 files, under Wine
#   [HOST_INFO host_info.cpp]     what the host knows of the gauge (its help texts,
#                                 tunable fields, keys: host/catalogue/gauge_info.h),
#                                 compiled into panelhost-catalogue
#   [RENDER_TESTS x_render.cpp]   drawing tests: native only
#   [DEFINES NAME=VALUE ...]
#   [DESCRIPTION text]            the version resource's file description
#   [EXTENSION .GAU]              the Windows file's extension (default .gau)
#   [BACKGROUND 0x100]            the root's bitmap, one of BITMAPS (default 0x1000)
#   [THREAD_CALLS_OFF]            the entry point switches off thread start and
#                                 end notifications (DisableThreadLibraryCalls)
#   [IMPORTS dll!function ...]    what its .gau imports besides that, in lower-case
#                                 dll names: user32.dll!wsprintfA for a readout
#                                 formatted by USER32, msvcrt.dll!_vsnprintf by
#                                 msvcrt (checked by GauFile.ImportsExactlyWhatItCalls)
#   [FIXTURE])                    a test fixture: built in ${JETPANEL_FIXTURE_DIR}
#                                 and left out of the panel and of dist/
#
# Relative paths are the calling folder's. Two modules built from one folder
# may both name its art, tests and render tests: each file is taken once.
#
# Natively: MODULE_FILE_NAME.so in ${JETPANEL_MODULE_DIR} (build/modules), a shared object
# that exports only ImportTable and Linkage and carries its bitmaps in the
# section .jetpanel.res, and the same bitmaps drawn at 2, 3 and 4 times the
# size in .jetpanel.res2x, .jetpanel.res3x and .jetpanel.res4x, which
# panelhost reads from the file.
#
# Windows: MODULE_FILE_NAME.gau in ${JETPANEL_MODULE_DIR} (dist/gauges), a 32-bit DLL without
# C runtime, exporting the same two records, its bitmaps and version as
# resources. The bitmaps come from the native build's art (JETPANEL_ART_DIR).
set(JETPANEL_GAUGE_DESCRIPTION "Flight Simulator 98 Gauge")

function(jetpanel_add_module name)
  cmake_parse_arguments(M "FIXTURE;THREAD_CALLS_OFF" "ART;DESCRIPTION;EXTENSION;BACKGROUND"
    "SOURCES;BITMAPS;DEFINES;ART_SOURCES;TESTS;RENDER_TESTS;HOST_INFO;IMPORTS" ${ARGN})
  if(NOT M_SOURCES OR NOT M_ART OR NOT M_BITMAPS)
    message(FATAL_ERROR "jetpanel_add_module(${name}): SOURCES, ART and BITMAPS are required")
  endif()
  if(NOT M_BACKGROUND)
    set(M_BACKGROUND 0x1000)
  endif()
  if(NOT M_BACKGROUND IN_LIST M_BITMAPS)
    message(FATAL_ERROR "jetpanel_add_module(${name}): the background ${M_BACKGROUND} is not among its BITMAPS")
  endif()
  if(M_THREAD_CALLS_OFF)
    list(APPEND M_DEFINES JETPANEL_DISABLE_THREAD_CALLS)
    set(M_THREAD_CALLS_OFF true)
  else()
    set(M_THREAD_CALLS_OFF false)
  endif()
  if(NOT M_DESCRIPTION)
    set(M_DESCRIPTION "${JETPANEL_GAUGE_DESCRIPTION}")
  endif()
  if(NOT M_EXTENSION)
    set(M_EXTENSION ".gau")
  endif()
  if(M_FIXTURE)
    set(outdir ${JETPANEL_FIXTURE_DIR})
  else()
    set(outdir ${JETPANEL_MODULE_DIR})
    set_property(GLOBAL APPEND PROPERTY JETPANEL_MODULES ${name})
    # What its Windows file must be, for the file checks and dist/README.txt.
    set_property(GLOBAL PROPERTY JETPANEL_MODULE_FILE_${name} "${name}${M_EXTENSION}")
    set_property(GLOBAL PROPERTY JETPANEL_MODULE_DESCRIPTION_${name} "${M_DESCRIPTION}")
    set_property(GLOBAL PROPERTY JETPANEL_MODULE_BITMAPS_${name} ${M_BITMAPS})
    set_property(GLOBAL PROPERTY JETPANEL_MODULE_BACKGROUND_${name} ${M_BACKGROUND})
    set_property(GLOBAL PROPERTY JETPANEL_MODULE_THREAD_CALLS_OFF_${name} ${M_THREAD_CALLS_OFF})
    set_property(GLOBAL PROPERTY JETPANEL_MODULE_IMPORTS_${name} ${M_IMPORTS})
    # Its folder (that of its first source), where the tests look for its
    # probe-cases.txt.
    list(GET M_SOURCES 0 first)
    cmake_path(ABSOLUTE_PATH first BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(GET first PARENT_PATH folder)
    set_property(GLOBAL PROPERTY JETPANEL_MODULE_FOLDER_${name} ${folder})
  endif()
  _jetpanel_collect(JETPANEL_HOST_TEST_SOURCES ${M_TESTS})
  _jetpanel_collect(JETPANEL_HOST_INFO_SOURCES ${M_HOST_INFO})
  _jetpanel_collect(JETPANEL_RENDER_TEST_SOURCES ${M_RENDER_TESTS})
  if(WIN32)
    _jetpanel_windows_module(${name})
    return()
  endif()
  _jetpanel_collect(JETPANEL_ART_SOURCES ${M_ART_SOURCES})
  if(_jetpanel_new AND NOT CMAKE_CROSSCOMPILING)
    target_sources(jetpanel-art PRIVATE ${_jetpanel_new})
  endif()

  set(artdir ${CMAKE_BINARY_DIR}/art/${name})
  set(res ${artdir}/${name}.res)
  add_custom_command(
    OUTPUT ${res}
    COMMAND jetpanel-art ${M_ART} ${artdir} ${name} ${M_BITMAPS}
    DEPENDS jetpanel-art
    COMMENT "Drawing the bitmaps of ${name}"
    VERBATIM)

  # The same art at 2x, 3x and 4x for panelhost's larger scales, each set in
  # a section of its own (.jetpanel.res2x ...) that is not loaded with the
  # library: panelhost reads a set from the file when it first needs it.
  set(sections "    .section .jetpanel.res,\"\",@progbits\n    .incbin \"${res}\"\n")
  set(allres ${res})
  foreach(d 2 3 4)
    set(dres ${artdir}/${name}.res${d}x)
    add_custom_command(
      OUTPUT ${dres}
      COMMAND jetpanel-art --density=${d} ${M_ART} ${artdir} ${name} ${M_BITMAPS}
      DEPENDS jetpanel-art
      COMMENT "Drawing the bitmaps of ${name} at ${d}x"
      VERBATIM)
    string(APPEND sections "    .section .jetpanel.res${d}x,\"\",@progbits\n    .incbin \"${dres}\"\n")
    list(APPEND allres ${dres})
  endforeach()

  set(embed ${artdir}/resources.S)
  file(WRITE ${embed}.in
    "${sections}"
    "    .section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${embed}.in ${embed} COPYONLY)
  set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS "${allres}")

  add_library(${name} MODULE ${M_SOURCES} ${embed})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${M_DEFINES})
  if(NOT JETPANEL_SANITIZE)
    # The sanitizer runtime lives in the host, so only a plain build can
    # insist that the module resolves everything itself.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # A module that calls nothing of the C library still names it: a shared
  # object of the system needs its libc (and the loader then checks it).
  target_link_options(${name} PRIVATE LINKER:--push-state,--no-as-needed,-lc,--pop-state)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

# Writes every module (not the fixtures) as X("module", "Windows file name")
# lines, for the tests that go through all of them.
function(jetpanel_write_module_list out)
  get_property(modules GLOBAL PROPERTY JETPANEL_MODULES)
  set(lines "")
  foreach(m ${modules})
    get_property(file GLOBAL PROPERTY JETPANEL_MODULE_FILE_${m})
    string(APPEND lines "X(\"${m}\", \"${file}\")\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${lines}" @ONLY)
endfunction()

# Compiles every HOST_INFO source into target and writes out, the X(name)
# list gauge_info.cpp reads: each source's JETPANEL_GAUGE_INFO(name), in the
# order of the sources' paths. Called once every folder has been read.
function(jetpanel_write_host_info target out)
  get_property(sources GLOBAL PROPERTY JETPANEL_HOST_INFO_SOURCES)
  list(SORT sources)
  set(lines "")
  set(names "")
  foreach(f ${sources})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    file(STRINGS ${f} found REGEX "^JETPANEL_GAUGE_INFO\\([A-Za-z0-9_]+\\)")
    list(LENGTH found n)
    if(NOT n EQUAL 1)
      message(FATAL_ERROR "${f}: a HOST_INFO source needs one line JETPANEL_GAUGE_INFO(name) { ... }")
    endif()
    string(REGEX MATCH "\\(([A-Za-z0-9_]+)\\)" _ "${found}")
    if(CMAKE_MATCH_1 IN_LIST names)
      message(FATAL_ERROR "${f}: JETPANEL_GAUGE_INFO(${CMAKE_MATCH_1}) is another source's name too")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    string(APPEND lines "X(${CMAKE_MATCH_1})\n")
  endforeach()
  target_sources(${target} PRIVATE ${sources})
  file(CONFIGURE OUTPUT ${out} CONTENT "${lines}" @ONLY)
endfunction()

# Appends the files, as absolute paths, to a global list, each once; sets
# _jetpanel_new to those that were not in it yet.
function(_jetpanel_collect property)
  get_property(have GLOBAL PROPERTY ${property})
  set(new "")
  foreach(f ${ARGN})
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT f IN_LIST have)
      list(APPEND have ${f})
      list(APPEND new ${f})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY ${property} ${have})
  set(_jetpanel_new ${new} PARENT_SCOPE)
endfunction()

# The Windows build of one module (called with the caller's parsed M_*).
macro(_jetpanel_windows_module name)
  set(rc ${CMAKE_BINARY_DIR}/rc/${name}.rc)
  set(bitmaps "")
  set(bmps "")
  foreach(id ${M_BITMAPS})
    math(EXPR n "${id}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING ${n} 2 -1 digits)
    string(TOUPPER ${digits} digits)
    string(LENGTH ${digits} len)
    while(len LESS 4)
      set(digits "0${digits}")
      string(LENGTH ${digits} len)
    endwhile()
    set(bmp ${JETPANEL_ART_DIR}/${name}/bitmap_${digits}.bmp)
    string(APPEND bitmaps "${id} BITMAP \"${bmp}\"\n")
    list(APPEND bmps ${bmp})
  endforeach()
  file(WRITE ${rc}.in
    "#include <winver.h>\n"
    "1 VERSIONINFO\n"
    "FILEVERSION ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0\n"
    "PRODUCTVERSION ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0\n"
    "FILEOS VOS__WINDOWS32\n"
    "FILETYPE VFT_DLL\n"
    "BEGIN\n"
    "  BLOCK \"StringFileInfo\"\n"
    "  BEGIN\n"
    "    BLOCK \"040904E4\"\n"
    "    BEGIN\n"
    "      VALUE \"FileDescription\", \"${M_DESCRIPTION}\"\n"
    "      VALUE \"FileVersion\", \"${PROJECT_VERSION}\"\n"
    "      VALUE \"InternalName\", \"${name}\"\n"
    "      VALUE \"OriginalFilename\", \"${name}${M_EXTENSION}\"\n"
    "      VALUE \"ProductName\", \"jetpanel\"\n"
    "    END\n"
    "  END\n"
    "  BLOCK \"VarFileInfo\"\n"
    "  BEGIN\n"
    "    VALUE \"Translation\", 0x409, 1252\n"
    "  END\n"
    "END\n"
    "${bitmaps}")
  configure_file(${rc}.in ${rc} COPYONLY)
  # The resource compiler reports no dependencies: a redrawn bitmap must
  # still rebuild the module.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${bmps}")

  add_library(${name} SHARED ${M_SOURCES} ${PROJECT_SOURCE_DIR}/framework/entry.cpp ${rc})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${M_DEFINES})
  target_compile_options(${name} PRIVATE
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics -Os)
  target_link_options(${name} PRIVATE
    -nostdlib -nostartfiles -static-libgcc
    -Wl,--entry,_gaugeEntry@12 -Wl,--subsystem,windows:4.0
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--no-insert-timestamp -s)
  target_link_libraries(${name} PRIVATE kernel32 user32 msvcrt gcc)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX "${M_EXTENSION}"
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${outdir}
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/implib)
endmacro()
