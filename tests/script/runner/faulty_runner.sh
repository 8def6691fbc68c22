#!/bin/sh
# Stands in for the conformance runner to test the comparison itself:
#   faulty_runner.sh MODE CASE
# prints the case's expected text, then ends as MODE says: clean, a report on
# standard error (as a sanitizer writes one), exit status 23 (the leak
# checker's), or 255 (the engine's error exit) where no fatal error is expected.
mode=$1
cat "${2%.qfl}.out"
case $mode in
  stderr) echo "==1==ERROR: AddressSanitizer: heap-use-after-free" >&2 ;;
  status) exit 23 ;;
  fatal) exit 255 ;;
esac
exit 0
