#!/bin/sh
# panelhost(1), written by help2man from panelhost's own help: the options,
# then every command that "panelhost --help" lists, each with its usage and
# options (a section of their own, from "panelhost COMMAND --help"), then
# the hand-written sections of packaging/panelhost.h2m (description,
# examples, files).
#   man_page.sh PANELHOST H2M OUT
set -eu
panelhost=$1 h2m=$2 out=$3
include=$out.h2m
{
  cat "$h2m"
  echo
  echo "[COMMANDS]"
  commands=$("$panelhost" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
  [ -n "$commands" ] || { echo "man_page.sh: $panelhost --help lists no commands" >&2; exit 1; }
  for command in $commands; do
    "$panelhost" "$command" --help | awk '
      function roff(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); sub(/^[.'"'"']/, "\\\\&&", s); return s }
      function flush() { if (term != "") { print ".TP"; print ".B \"" roff(term) "\""; print roff(desc) } term = ""; desc = "" }
      NR == 1 { what = $0; next }
      NR == 2 { sub(/^Usage: /, ""); print ".SS \"" roff($0) "\""; print roff(what); next }
      /^(Positionals|Options):$/ || /^$/ { next }
      /^  [^ ]/ {
        flush()
        line = substr($0, 3)
        if (match(line, /   +/)) { term = substr(line, 1, RSTART - 1); desc = substr(line, RSTART + RLENGTH) }
        else { term = line; desc = "" }
        if (term ~ /^-h,--help/) term = ""
        next
      }
      /^    / { sub(/^ +/, ""); desc = desc == "" ? $0 : desc " " $0; next }
      END { flush() }'
  done
} >"$include"
help2man --no-info --name="loads the jetpanel gauge modules, drives and draws them" --include="$include" \
  --output="$out" "$panelhost"
