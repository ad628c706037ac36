# Writes dist/README.txt for the simulator's users: every .gau file with its
# gauge name and default width, as panelhost info reads them from the native
# modules, and how to put a gauge on a panel.
#   cmake -DPANELHOST=panelhost -DMODULE_DIR=build/modules -DMODULES=name=file|... -DOUT=README.txt -P dist_readme.cmake
string(REPLACE "|" ";" modules "${MODULES}")
set(rows "")
set(widest 9)
foreach(entry ${modules})
  string(REGEX MATCH "^([^=]+)=(.+)$" _ "${entry}")
  set(module ${CMAKE_MATCH_1})
  set(file ${CMAKE_MATCH_2})
  execute_process(COMMAND ${PANELHOST} info ${MODULE_DIR}/${module}.so
    OUTPUT_VARIABLE info ERROR_VARIABLE error RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dist/README.txt: ${error}")
  endif()
  string(JSON gauge GET "${info}" gauge)
  string(JSON width GET "${info}" width)
  string(JSON bw GET "${info}" background width)
  string(JSON bh GET "${info}" background height)
  list(APPEND rows "${file}|${gauge}|${width}|${bw} x ${bh}")
  if(NOT example)
    string(REGEX REPLACE "\\.[^.]*$" "" stem "${file}")
    set(example "gauge00=${stem}!${gauge}, 20, 20")
  endif()
  foreach(text "${file}" "${gauge}")
    string(LENGTH "${text}" n)
    if(n GREATER widest)
      set(widest ${n})
    endif()
  endforeach()
endforeach()

# Left-aligned columns, two spaces apart.
function(cell text out)
  string(LENGTH "${text}" n)
  math(EXPR pad "${widest} + 2 - ${n}")
  string(REPEAT " " ${pad} spaces)
  set(${out} "${text}${spaces}" PARENT_SCOPE)
endfunction()

set(nl "\r\n")  # read on Windows
cell("file" a)
cell("gauge" b)
set(text "jetpanel: gauges for Flight Simulator 98${nl}${nl}${a}${b}default width  bitmap (pixels)${nl}")
foreach(row ${rows})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 file)
  list(GET row 1 gauge)
  list(GET row 2 width)
  list(GET row 3 pixels)
  cell("${file}" a)
  cell("${gauge}" b)
  string(LENGTH "${width}" n)
  math(EXPR pad "15 - ${n}")
  string(REPEAT " " ${pad} spaces)
  string(APPEND text "${a}${b}${width}${spaces}${pixels}${nl}")
endforeach()
string(APPEND text "${nl}"
  "The default width is in the units of the window's size_mm line, the same${nl}"
  "units as x, y and width below: a line without a width draws the gauge that${nl}"
  "wide. The bitmap is the gauge's own picture; a width equal to its pixel${nl}"
  "width draws it pixel for pixel where size_mm matches the window's bitmap.${nl}${nl}"
  "To put a gauge on a panel, copy its .gau file into the simulator's Gauges${nl}"
  "folder, then add a line for it under the [Window] section (such as [Window00])${nl}"
  "of the aircraft's panel.cfg that shows it:${nl}${nl}"
  "    gaugeNN=<file name without extension>!<gauge name>, x, y[, width]${nl}${nl}"
  "NN numbers the gauges of that window from 00; x and y place the gauge's${nl}"
  "top-left corner and width sets its width, in the window's own units (those${nl}"
  "of its size_mm line). Without a width the gauge takes its default width; a${nl}"
  "height after the width stretches it to that height.${nl}"
  "For example:${nl}${nl}"
  "    ${example}${nl}${nl}"
  "Gauge names are written as they stand, spaces and case included: the fuel${nl}"
  "flow gauge is${nl}${nl}"
  "    gauge00=vemo.ff!vemo Fuel Flow, 20, 20${nl}${nl}"
  "THE WHOLE PANEL${nl}${nl}"
  "panel.cfg holds the whole panel of the jet, as panel.png shows it: all 25${nl}"
  "gauges in their places, with its background bitmaps${nl}"
  "jetpanel.bmp and jetpanel_300.bmp. Copy the three files into the aircraft's${nl}"
  "panel folder (or merge their windows into its own panel.cfg) and the .gau${nl}"
  "files into Gauges.${nl}${nl}"
  "The TACAN head (vemo TACAN Tuner) is in window 300, which the VOR/TAC button${nl}"
  "of the navigation source selector shows and hides. Window 300 must be${nl}"
  "declared, in [Window Titles] and as a [WindowNN] section with ident=300, or${nl}"
  "the TACAN head never appears. panel.cfg declares it as [Window01].${nl}${nl}"
  "SIMULATORS${nl}${nl}"
  "The gauges are made for Flight Simulator 98's panel system. Later versions${nl}"
  "that still load gauges of that format (Flight Simulator 2000, 2002 and${nl}"
  "2004) should load them too; they are tested against the Flight Simulator 98${nl}"
  "interfaces only.${nl}${nl}"
  "THE AIRCRAFT${nl}${nl}"
  "Put the panel on a jet: an aircraft whose engine is a turbine, so that the${nl}"
  "simulator provides N1 and N2. A piston aircraft provides neither: the N1 and${nl}"
  "N2 tachometers stay at zero, and the voltmeter, which takes its reading${nl}"
  "from them, shows 0.01 V, an engine stopped.${nl}")
string(APPEND text "${nl}"
  "LOOKING INTO A GAUGE${nl}${nl}"
  "panelhost.exe loads a gauge as the simulator does and prints what it holds,${nl}"
  "on Windows or under Wine:${nl}${nl}"
  "    panelhost.exe info Gauges\\vemo.ias.gau      its gauge, elements and areas${nl}"
  "    panelhost.exe summary Gauges\\vemo.ff.gau    what it shows after one update${nl}${nl}"
  "LICENCE${nl}${nl}"
  "The gauges, their artwork and panelhost are under the MIT licence:${nl}"
  "LICENSE.txt says what you may do with them.${nl}")

# Through a temporary file, so a reader never sees half of it.
file(WRITE "${OUT}.part" "${text}")
file(RENAME "${OUT}.part" "${OUT}")
