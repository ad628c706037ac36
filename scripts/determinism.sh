#!/usr/bin/env bash
# The same panel on every processor: runs the demo flight through this
# machine's build and the arm64 build (under qemu-user) at several moments
# and scales and compares their --json and their pictures byte for byte.
# Prints "N passed, N failed"; exits 1 on any difference.
#   scripts/determinism.sh [--panel INI] [--native DIR] [--cross DIR]
#                          [--moments "T ..."] [--scales "S ..."]
# Defaults: panels/jetpanel.ini, build/ and build-arm64/, the moments
# 0 40 95 163 250 370 and the scales 1 2 3 4.
set -euo pipefail
cd "$(dirname "$0")/.."
panel=panels/jetpanel.ini native=build cross=build-arm64
moments="0 40 95 163 250 370" scales="1 2 3 4"
while [ $# -gt 0 ]; do
  case $1 in
    --panel) panel=$2; shift 2 ;;
    --native) native=$2; shift 2 ;;
    --cross) cross=$2; shift 2 ;;
    --moments) moments=$2; shift 2 ;;
    --scales) scales=$2; shift 2 ;;
    *) echo "usage: scripts/determinism.sh [--panel INI] [--native DIR] [--cross DIR] [--moments \"T ...\"]" \
      "[--scales \"S ...\"]" >&2; exit 2 ;;
  esac
done
for b in "$native" "$cross"; do
  if [ ! -x "$b/panelhost" ] || ! compgen -G "$b/modules/*.so" >/dev/null; then
    echo "determinism: no $b/panelhost or no modules in $b/modules (scripts/build.sh, scripts/build.sh --arch arm64)" >&2
    exit 1
  fi
done
qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64 || true)
[ -n "$qemu" ] || { echo "determinism: qemu-user is not installed (scripts/setup.sh --arch arm64)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
# One output of both builds; the arm64 one through qemu.
compare() {
  local what=$1
  shift
  local args=("$@")
  if ! "$native/panelhost" run "$panel" --modules "$native/modules" "${args[@]}" >"$work/native.out" 2>"$work/native.err"; then
    echo "FAIL $what: the native panelhost failed: $(tail -n 3 "$work/native.err")"
    failed=$((failed + 1))
    return
  fi
  if ! "$qemu" "$cross/panelhost" run "$panel" --modules "$cross/modules" "${args[@]/native.png/cross.png}" \
    >"$work/cross.out" 2>"$work/cross.err"; then
    echo "FAIL $what: the arm64 panelhost failed: $(tail -n 3 "$work/cross.err")"
    failed=$((failed + 1))
    return
  fi
  if cmp -s "$work/native.out" "$work/cross.out" &&
    { [ ! -f "$work/native.png" ] || cmp -s "$work/native.png" "$work/cross.png"; }; then
    passed=$((passed + 1))
  else
    echo "FAIL $what: the outputs differ ($(cmp "$work/native.out" "$work/cross.out" 2>&1 | head -n 1)" \
      "$( [ -f "$work/native.png" ] && cmp "$work/native.png" "$work/cross.png" 2>&1 | head -n 1))"
    failed=$((failed + 1))
  fi
  rm -f "$work/native.png" "$work/cross.png"
}

for t in $moments; do
  compare "--json at $t s" --scenario panels/demo-flight.flight --at "$t" --json
  for s in $scales; do
    compare "picture at $t s, scale $s" --scenario panels/demo-flight.flight --at "$t" --scale "$s" \
      -o "$work/native.png"
  done
done
echo "determinism: $(basename "$panel"), x86-64 against arm64 (qemu)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
