# The host's parts form a chain: a part may include the headers of the parts
# before it in JETPANEL_HOST_PARTS and its own, never those after it. A wrong
# include stops the configure step with the file, the line and the rule, so
# it fails to build before it can link by accident. No part includes a
# gauge's folder: what the host shares with the gauges is in framework/
# (or reaches it through host/catalogue, from the gauges' own sources).
function(jetpanel_check_host_parts host_dir parts)
  set(allowed "")
  set(faults "")
  foreach(part ${parts})
    list(APPEND allowed ${part})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${host_dir}/${part}/*.h" "${host_dir}/${part}/*.cpp")
    foreach(f ${files})
      # A part's tests (*_test.cpp beside it) drive it through whatever they
      # need; they are built into the test binaries, never into the part.
      if(f MATCHES "_test\\.cpp$")
        continue()
      endif()
      file(STRINGS ${f} gauge_includes REGEX "^#include \"gauges/")
      foreach(line ${gauge_includes})
        list(APPEND faults "${f}: ${line}: no host part includes a gauge's folder (share it through framework/)")
      endforeach()
      file(STRINGS ${f} includes REGEX "^#include \"host/")
      foreach(line ${includes})
        string(REGEX MATCH "^#include \"host/([a-z_]+)/" _ "${line}")
        set(used ${CMAKE_MATCH_1})
        if(used STREQUAL "")
          list(APPEND faults "${f}: ${line}: every host header is in a part's folder")
        elseif(NOT used IN_LIST allowed)
          list(APPEND faults "${f}: ${line}: part '${part}' may include only ${allowed}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "host parts include the wrong neighbours:\n  ${text}")
  endif()
endfunction()

# The art tool is built before the host and below it: art/ includes its own
# headers, framework/ and base/ (the safe file writes both share), never a
# host part's or a gauge's.
function(jetpanel_check_art_includes art_dir)
  set(faults "")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${art_dir}/*.h" "${art_dir}/*.cpp")
  foreach(f ${files})
    # Its tests draw a gauge's art, and may reach the gauge's folder.
    file(RELATIVE_PATH rel ${art_dir} ${f})
    if(rel MATCHES "^tests/")
      continue()
    endif()
    file(STRINGS ${f} includes REGEX "^#include \"")
    foreach(line ${includes})
      if(NOT line MATCHES "^#include \"(art|framework|base)/")
        list(APPEND faults "${f}: ${line}: art/ may include only art/, framework/ and base/")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "the art tool includes what it may not:\n  ${text}")
  endif()
endfunction()
