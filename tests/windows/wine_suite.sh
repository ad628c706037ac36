#!/bin/sh
# The cross-built host tests under Wine, as one run of the whole suite
# (ctest: windows.host_tests). GoogleTest writes its XML to RESULTS, and the
# line "results: RESULTS" lets scripts/test_report.py count each test of
# the suite, its skips with their reasons included.
#   wine_suite.sh WINE HOST_TESTS_EXE RESULTS
set -u
wine=$1 exe=$2 results=$3
rm -f "$results"
"$wine" "$exe" --gtest_brief=1 "--gtest_output=xml:Z:$results"
status=$?
if [ ! -s "$results" ]; then
  echo "wine_suite: the suite wrote no results to $results (exit $status)"
  exit 1
fi
echo "results: $results"
exit $status
