#!/usr/bin/env bash
# qvt-cc's self tests run on a copy of the staged installation as the build
# left it, as a user runs them after installing: the real drivers and
# passes, the staged headers, runtime sources and libraries, the manifest
# the build wrote, and the stand-ins only for the outside programs. Every
# test of the default list passes: the documentation, the manifest, an
# assembly and a C90 and C99 compile per supported device, the macro dumps
# and include search lists of both preprocessors (macrox for C90, the C99
# front end for C99), the library round trip through qvt-ar, and the Vexa
# compiles.
. "$(dirname "$0")/lib.sh"
export QV_STANDIN_LOG=$work/standin.log
unset QV_STANDIN_STATUS QV_STANDIN_SIGNAL QV_STANDIN_STDERR QV_STANDIN_SLEEP QV_STANDIN_ONLY \
      QV_STANDIN_SCENARIO QV_STANDIN_OMIT QV_STANDIN_PCODE QV_STANDIN_OUTPUT QV_STANDIN_INCLUDE \
      OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT QVT_OPTIONS
# A copy, so that no other test's scratch file in the stage (the macrox
# tests put a header of the installation there for a moment) can pass for
# an extra file of the installation.
cp -r "$(dirname "$stage")" "$work/inst"
inst=$work/inst/$(basename "$stage")
rm -f "$inst"/zor/include/qv_nosys_*.h
mkdir -p "$work/run" && cd "$work/run" || exit 1

"$inst/bin/qvt-cc" --selftest >out 2>&1
check "status" 0 "$?"
summary=$(grep -o 'Total tests: [0-9]*; [0-9]* failed' out | tail -n 1)
check "the summary says nothing failed" "0 failed" "${summary##*; }"
check "no failed row" "" "$(awk 'NF > 1 && $(NF-1) == "fail"' test_report.txt)"
# group count: the rows of one group in the text report.
rows() { awk -v g="$1" 'NF > 1 && $1 == g && $(NF-1) == "pass"' test_report.txt | wc -l; }
check "documentation tests" 2 "$(rows docs)"
check "integrity tests" 3 "$(rows integrity)"
# Per supported device of the Zor families an assembly and two compiles.
zor_devices=$(grep -c 'assemble for device' test_report.txt)
[ "$zor_devices" -gt 0 ] && pass || fail "no assembly test in: $(head -c 400 test_report.txt)"
check "a C90 and a C99 compile per device" "$zor_devices $zor_devices" \
  "$(grep -c 'C90 compile for device' test_report.txt) $(grep -c 'C99 compile for device' test_report.txt)"
check "macro and search-path tests" 7 "$(grep -c 'Check macros &' test_report.txt)"
check "library tests" 4 "$(grep -c 'Ensure objects can be added to/removed from libraries' test_report.txt)"

# The C99 dumps came from the C99 front end (the stand-in preprocessing
# through macrox), asked for the macros and the search list.
dumps=$(awk '/^tool clang$/ { c = 1; m = 0; v = 0 } c && /^word -dM$/ { m = 1 } c && /^word -v$/ { v = 1 }
              /^end$/ && c { if (m && v) n++; c = 0 } END { print n + 0 }' "$QV_STANDIN_LOG")
[ "$dumps" -ge 4 ] && pass || fail "C99 macro dumps through the front end: $dumps, wanted at least 4"
# No test leaves anything in the directory it ran in but its report.
check "only the report is left" "out test_report.txt" "$(ls | tr '\n' ' ' | sed 's/ $//')"
finish
