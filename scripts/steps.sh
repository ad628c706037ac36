# Quiet steps for the scripts (sourced, not run): each step prints one line,
# its whole output goes to a log in $JETPANEL_LOGS (build/logs), and a step
# that fails shows the end of its log and stops the script.
#
#   step LABEL LOG COMMAND...         run COMMAND, one line "LABEL ... ok (12 s)"
#   build_step LABEL DIR [CMAKE_ARG...]  configure and build DIR, with progress
#   progress_step LABEL LOG PATTERN COMMAND...
#                                      step, with progress from the output
#                                      lines PATTERN matches (groups N and M,
#                                      or one: a percentage)
#   note TEXT...                       a line of the step's own (indented)
#   jetpanel_jobs                      how many compilers or tests to run at
#                                      once: the cores, and the memory
#                                      available at 1.5 GB a job
#                                      (JETPANEL_JOBS=N sets it)

set -o pipefail
JETPANEL_LOGS=${JETPANEL_LOGS:-build/logs}
mkdir -p "$JETPANEL_LOGS"
if [ -t 1 ]; then _steps_tty=1; else _steps_tty=0; fi

# "12 s" or "3 min 04 s".
_steps_time() {
  local s=$1
  if [ "$s" -lt 60 ]; then printf '%d s' "$s"; else printf '%d min %02d s' $((s / 60)) $((s % 60)); fi
}

_steps_label() { printf '%-21s ' "$1"; }

jetpanel_jobs() {
  if [ -n "${JETPANEL_JOBS:-}" ]; then
    echo "$JETPANEL_JOBS"
    return
  fi
  local cores available_kb per_job_kb=$((1536 * 1024)) jobs
  cores=$(nproc 2>/dev/null || echo 1)
  available_kb=$(sed -n 's/^MemAvailable: *\([0-9]*\) kB$/\1/p' /proc/meminfo 2>/dev/null)
  jobs=$cores
  if [ -n "$available_kb" ] && [ $((available_kb / per_job_kb)) -lt "$jobs" ]; then
    jobs=$((available_kb / per_job_kb))
  fi
  [ "$jobs" -ge 1 ] || jobs=1
  echo "$jobs"
}

# The first line of a log that says what went wrong: the compiler's or
# linker's error, a killed compiler (out of memory), CMake's or ninja's.
# Ninja's own lines ("FAILED: x.o", "build stopped") only where no such
# line says more.
first_error() {
  local cause='(^|[: ])(fatal )?error[: ]|Killed signal|CMake Error|undefined reference|No space left|Segmentation fault'
  local line
  line=$(grep -m 1 -n -E "$cause" "$1" 2>/dev/null) ||
    line=$(grep -m 1 -n -E '^FAILED: |^ninja: (error|build stopped)' "$1" 2>/dev/null) || true
  echo "$line"
}

# The end of a failed step's log, and where the whole of it is.
step_failed() {
  local label=$1 log=$2 first
  echo "FAILED"
  first=$(first_error "$log")
  if [ -n "$first" ]; then
    echo "---- the first error, line ${first%%:*} of $log ----"
    echo "  ${first#*:}"
  fi
  echo "---- the end of $log ----"
  tail -n "${JETPANEL_LOG_TAIL:-40}" "$log" | sed 's/^/  /'
  echo "---- $label failed; the whole log: $log ----"
}

step() {
  local label=$1 log=$JETPANEL_LOGS/$2
  shift 2
  local start=$SECONDS
  _steps_label "$label"
  if "$@" >"$log" 2>&1; then
    echo "ok ($(_steps_time $((SECONDS - start))))"
  else
    step_failed "$label" "$log"
    exit 1
  fi
}

note() { echo "  $*"; }

progress_step() {
  local label=$1 log=$JETPANEL_LOGS/$2 pattern=$3
  shift 3
  local start=$SECONDS
  _steps_label "$label"
  if "$@" 2>&1 | tee "$log" | _steps_progress "$label" "$pattern" ""; then
    echo "ok ($(_steps_time $((SECONDS - start))))"
  else
    step_failed "$label" "$log"
    exit 1
  fi
}

# Ninja's "[N/M] ..." lines (or those PATTERN's two groups match, N and M;
# with one group, a percentage) as one line of progress: on a terminal a count
# that updates in place, elsewhere a few percentages. A sub-build's own
# lines (ExternalProject) come through too: only the largest total counts.
_steps_progress() {
  local label=$1 pattern=${2:-'^\[([0-9]+)/([0-9]+)\] '} unit=${3-steps} total=0 done=0 shown=0 line n m
  while IFS= read -r line; do
    [[ $line =~ $pattern ]] || continue
    n=${BASH_REMATCH[1]} m=${BASH_REMATCH[2]:-100}
    if [ "$m" -gt "$total" ]; then total=$m done=0; fi
    [ "$m" -eq "$total" ] && [ "$n" -gt "$done" ] || continue
    done=$n
    if [ $_steps_tty = 1 ]; then
      if [ -n "${BASH_REMATCH[2]:-}" ]; then
        printf '\r%s[%d/%d] ' "$(_steps_label "$label")" "$done" "$total"
      else
        printf '\r%s%d %% ' "$(_steps_label "$label")" "$done"
      fi
    else
      local pct=$((done * 100 / total))
      while [ $((shown + 25)) -le "$pct" ] && [ $shown -lt 100 ]; do
        shown=$((shown + 25))
        printf '%d%% ' "$shown"
      done
    fi
  done
  if [ $_steps_tty = 1 ]; then printf '\r\033[K%s' "$(_steps_label "$label")"; fi
  [ "$total" -gt 0 ] && [ -n "$unit" ] && printf '%d %s, ' "$total" "$unit"
  return 0
}

build_step() {
  local label=$1 dir=$2
  shift 2
  local log=$JETPANEL_LOGS/$label.log start=$SECONDS
  _steps_label "$label"
  if ! cmake -S . -B "$dir" -G Ninja "$@" >"$log" 2>&1; then
    step_failed "$label" "$log"
    exit 1
  fi
  # One budget of jobs for the native build and the Windows sub-build
  # (which reads CMAKE_BUILD_PARALLEL_LEVEL): the sub-build and what it
  # needs first, then the rest, so the two never compile at once.
  local jobs
  jobs=$(jetpanel_jobs)
  export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
  local parts=(all)
  grep -q '^build windows-gauges:' "$dir/build.ninja" 2>/dev/null && parts=(windows-gauges all)
  if ! (for part in "${parts[@]}"; do cmake --build "$dir" -j "$jobs" --target "$part" || exit 1; done) 2>&1 |
    tee -a "$log" | _steps_progress "$label"; then
    step_failed "$label" "$log"
    exit 1
  fi
  if ! grep -q '^\[[0-9]*/[0-9]*\] ' "$log"; then
    echo "up to date"
  else
    echo "ok ($(_steps_time $((SECONDS - start))))"
  fi
}
