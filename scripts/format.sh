#!/usr/bin/env bash
# clang-format over the C++ files the repository tracks, by .clang-format
# (regions between "// clang-format off" and "// clang-format on" are left
# as they stand).
#   scripts/format.sh           format them in place
#   scripts/format.sh --check   change nothing; fail, naming each file and
#                               line that is not formatted (CI: .ci/run)
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case ${1:-} in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "format: clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.cc' '*.hpp')
else
  mapfile -d '' files < <(find art bench framework fuzz gauges host tests -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
[ ${#files[@]} -gt 0 ] || { echo "format: no C++ files found" >&2; exit 1; }
if [ $check = 0 ]; then
  clang-format -i -- "${files[@]}"
  echo "format: ${#files[@]} files formatted"
  exit 0
fi
if ! out=$(clang-format --dry-run --Werror -- "${files[@]}" 2>&1); then
  echo "$out" | grep -E '^[^ ].*: error: ' | sed 's/: error: code should be clang-formatted.*//' | sort -u -t: -k1,1 |
    sed 's/^/  not formatted: /'
  echo "format: $(echo "$out" | grep -E '^[^ ].*: error: ' | cut -d: -f1 | sort -u | wc -l) of ${#files[@]} files differ from .clang-format; scripts/format.sh formats them"
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
