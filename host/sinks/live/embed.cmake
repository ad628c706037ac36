# Writes a page of the live panel (IN) as a C++ source (OUT) that defines
# panelhost::NAME() (default livePage). Run by the build:
# cmake -DIN=... -DOUT=... [-DNAME=...] -P embed.cmake
if(NOT NAME)
  set(NAME livePage)
endif()
get_filename_component(source ${IN} NAME)
file(READ ${IN} page)
string(FIND "${page}" ")page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the text )page\", which ends the embedded literal")
endif()
file(WRITE ${OUT}.tmp "// Generated from host/sinks/live/${source} by host/sinks/live/embed.cmake.\n"
  "#include \"host/sinks/live/page.h\"\n\nnamespace panelhost {\n\n"
  "const std::string& ${NAME}() {\n    static const std::string page = R\"page(${page})page\";\n"
  "    return page;\n}\n\n}  // namespace panelhost\n")
file(RENAME ${OUT}.tmp ${OUT})
