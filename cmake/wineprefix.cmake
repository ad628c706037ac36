# Wine's first start in a new prefix, once, before any test runs under Wine,
# so that no test's output carries Wine's set-up messages. What wineboot
# says goes to LOG, shown only when it fails.
#   cmake -DWINEBOOT=wineboot -DWINESERVER=wineserver -DPREFIX=dir -DLOG=file -P wineprefix.cmake
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")  # no offer to install Mono or Gecko
set(ENV{DISPLAY} "")
execute_process(COMMAND ${WINEBOOT} -i OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}" RESULT_VARIABLE rc TIMEOUT 600)
if(rc EQUAL 0)
  # The registry files are written when the server ends.
  execute_process(COMMAND ${WINESERVER} -w RESULT_VARIABLE rc TIMEOUT 600)
endif()
if(NOT rc EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
  file(READ "${LOG}" log)
  message(FATAL_ERROR "wineboot -i in ${PREFIX} failed (${rc}):\n${log}")
endif()
