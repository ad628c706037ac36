# The parts check on a small made-up host: a part that includes a later
# part, and a part that includes a gauge's folder, each stop it with the
# file and the rule; a host that keeps the rules passes, its tests
# (*_test.cpp) aside. Run with
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P host_parts_test.cmake. The art
# tool's include check likewise, at the end.
function(write_host name core_line)
  set(dir ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/host/core/a.cpp "${core_line}\n#include <string>\n")
  # A part's test may include what it drives, a later part or a gauge's.
  file(WRITE ${dir}/host/core/a_test.cpp "#include \"host/panel/b.h\"\n#include \"gauges/engine/itt/geometry.h\"\n")
  file(WRITE ${dir}/host/panel/b.cpp "#include \"host/core/a.h\"\n#include \"framework/raw_units.h\"\n")
  file(WRITE ${dir}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.20)\nproject(parts NONE)\n"
       "include(${SOURCE_DIR}/cmake/check_host_parts.cmake)\njetpanel_check_host_parts(${dir}/host \"core;panel\")\n")
endfunction()

function(expect name core_line expected)
  write_host(${name} "${core_line}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/${name} -B ${WORK_DIR}/${name}/build RESULT_VARIABLE status
                  ERROR_VARIABLE err OUTPUT_QUIET)
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${name}: a host that keeps the rules was refused:\n${err}")
    endif()
  elseif(status EQUAL 0 OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "${name}: expected a refusal naming '${expected}', got status ${status}:\n${err}")
  endif()
endfunction()

expect(clean "#include \"host/core/a.h\"" "")
expect(later_part "#include \"host/panel/b.h\"" "a.cpp: #include \"host/panel/b.h\": part 'core' may include only core")
expect(gauge_folder "#include \"gauges/engine/itt/geometry.h\""
       "a.cpp: #include \"gauges/engine/itt/geometry.h\": no host part includes a gauge's folder")

# The art tool's check: art/ may include art/, framework/ and base/; its
# tests may include a gauge's folder.
function(expect_art name line expected)
  set(dir ${WORK_DIR}/art_${name})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/art/a.cpp "#include \"art/toolkit.h\"\n#include \"base/files.h\"\n${line}\n")
  file(WRITE ${dir}/art/tests/a_test.cpp "#include \"gauges/engine/itt/geometry.h\"\n")
  file(WRITE ${dir}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.20)\nproject(parts NONE)\n"
       "include(${SOURCE_DIR}/cmake/check_host_parts.cmake)\njetpanel_check_art_includes(${dir}/art)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build RESULT_VARIABLE status ERROR_VARIABLE err
                  OUTPUT_QUIET)
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "art ${name}: art that keeps the rules was refused:\n${err}")
    endif()
  elseif(status EQUAL 0 OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "art ${name}: expected a refusal naming '${expected}', got status ${status}:\n${err}")
  endif()
endfunction()

expect_art(clean "#include \"framework/records.h\"" "")
expect_art(host "#include \"host/core/text.h\""
           "a.cpp: #include \"host/core/text.h\": art/ may include only art/, framework/ and base/")
