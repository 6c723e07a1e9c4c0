#!/usr/bin/env bash
# qvt-cc's self tests in a private copy of the staged installation whose
# drivers (zorc, zorc18) and Vexa compiler are the logging stand-in: the
# manifest of --selfinit against sha256sum and sanctor, an extra, a missing and a changed
# file each failing their integrity test, the selection lists, the build
# tests over a small device list (a dump without a predefined macro, a
# missing include directory, the library check), and the JUnit report of
# hostile names and outputs read by xmllint.
. "$(dirname "$0")/lib.sh"
fixtures=$(cd "$(dirname "$0")/../fixtures/qvt-cc" && pwd)
unset QV_STANDIN_STATUS QV_STANDIN_OMIT QV_STANDIN_PCODE QV_STANDIN_OUTPUT QV_STANDIN_INCLUDE
export QV_STANDIN_LOG=$work/log

contains() {  # name, text wanted inside, actual
  case $3 in *"$2"*) ;; *) fail "$1: no [$2] in:"; printf '%s\n' "$3" | head -20;; esac
}
lacks() {  # name, text not wanted, actual
  case $3 in *"$2"*) fail "$1: unexpected [$2] in:"; printf '%s\n' "$3" | head -20;; esac
}

# The private installation: everything staged, the stand-in as the drivers,
# the documentation the docs tests look for, and the small device list.
mkdir -p "$work/qvt"
cp -r "$stage" "$work/qvt/"
inst=$work/qvt/$(basename "$stage")
for n in zorc zorc18; do cp "$stage/vexa/bin/vexa-gcc" "$inst/zor/bin/$n"; done
mkdir -p "$inst/docs" "$inst/vexa/include"
echo "QVT" >"$inst/docs/README.txt"
echo "guide" >"$inst/docs/QVT_User_Guide.txt"
cp "$fixtures/deviceSupport.xml" "$inst/bin/deviceSupport.xml"
# The headers the C test file includes, for the real preprocessor that the
# driver stand-in runs for a macro dump.
echo "/* product header */" >"$inst/zor/include/qv.h"
echo "/* standard I/O */" >"$inst/zor/include/stdio.h"
qvtcc=$inst/bin/qvt-cc
runs=$work/runs
mkdir -p "$runs"

# selftest LIST: runs qvt-cc --selftest[=LIST] in a fresh directory; sets
# out, rc and dir (where the reports are).
n=0
selftest() {
  n=$((n + 1)); dir=$runs/$n; mkdir -p "$dir"
  rm -f "$QV_STANDIN_LOG"
  if [ $# -eq 0 ]; then (cd "$dir" && "$qvtcc" --selftest >"$dir/out" 2>&1); rc=$?
  else (cd "$dir" && "$qvtcc" "--selftest=$1" >"$dir/out" 2>&1); rc=$?; fi
  out=$(tr '\b' '~' <"$dir/out")
}
report() { cat "$dir/test_report.txt" 2>/dev/null; }
# The result column of a test in the text report.
result() { report | awk -v t="$1" 'substr($0, 17, 70) ~ "^"t" *$" { print $(NF-1) }'; }

# --- the manifest --------------------------------------------------------
out=$("$qvtcc" --selfinit 2>&1); rc=$?
check "selfinit status" 0 "$rc"
contains "selfinit found" "Compiler installation found at: $inst" "$out"
contains "selfinit os" "Compiler installation identified as non-windows OS" "$out"
contains "selfinit saved" "Compiler integrity hash file saved to: $inst/manifest" "$out"
(cd "$inst" && sha256sum -c --quiet manifest) || { fail "sha256sum -c on the manifest"; }
check "every file listed once" "$(cd "$inst" && find . -type f ! -name manifest | sort)" \
  "$(sed 's/^[0-9a-f]* \*//' "$inst/manifest" | sort)"
out=$("$inst/bin/sanctor" -c --instdir="$inst"); rc=$?
check "sanctor accepts the manifest" "0:Verification passed" "$rc:$(tail -1 <<<"$out")"
# A second run never lists the manifest it replaces.
"$qvtcc" --selfinit=$inst >/dev/null 2>&1
lacks "manifest not listed" "./manifest" "$(cat "$inst/manifest")"
out=$("$qvtcc" --selfinit=$work/nowhere 2>&1); rc=$?
check "selfinit elsewhere status" 1 "$rc"
check "selfinit elsewhere" "A valid compiler installation could not be found at: $work/nowhere" "$out"
# A manifest that cannot be written fails the run.
mv "$inst/manifest" "$work/manifest.kept"; mkdir "$inst/manifest"
out=$("$qvtcc" --selfinit 2>&1); rc=$?
check "unwritten manifest status" 1 "$rc"
contains "unwritten manifest" "Compiler integrity hash file could not be saved to: $inst/manifest" "$out"
lacks "unwritten manifest not reported done" "done" "$out"
rmdir "$inst/manifest"; mv "$work/manifest.kept" "$inst/manifest"
mkdir -p "$work/other/v1"
out=$("$qvtcc" --selfinit=$work/other/v1 2>&1); rc=$?
check "selfinit without qvt-cc status" 1 "$rc"
contains "selfinit without qvt-cc" "A valid compiler installation could not be found at: $work/other/v1" "$out"

# --- the default list over the small device list --------------------------
selftest
check "default status" 0 "$rc"
contains "default start" "Starting test suite: QVT-CC self test, 24 test(s):" "$out"
contains "default end" "Complete. Total tests: 24; 0 failed" "$out"
contains "default progress" "% complete, ETA " "$out"
contains "default txt" "TXT test report written to: test_report.txt" "$out"
[ -f "$dir/test_report.txt" ] || { fail "default: no text report"; }
[ -f "$dir/test_report.xml" ] && { fail "default: an XML report"; }
check "default tests" "check if readme file exists
check if user guide exists
manifest file exists and can be read
SHA256 check
extraneous installation files
deviceSupport.xml file exists and can be read
assemble for device 16w724
assemble for device 18w2410
C90 compile for device 16w724
C90 compile for device 18w2410
C99 compile for device 16w724
C99 compile for device 18w2410
Check macros & search paths for 16w724
Check macros & search paths for 16w1330
Check macros & C99 search paths for 16w18320
Check macros & C90 search paths for 16w18320
Check macros & C99 search paths for 18w2410
Check macros & C90 search paths for 18w2410
Check macros & search paths for vexa8a16
Ensure objects can be added to/removed from libraries for 16w724
Ensure objects can be added to/removed from libraries for 16w1330
Ensure objects can be added to/removed from libraries for 16w18320
Ensure objects can be added to/removed from libraries for 18w2410
compile for device vexa8a16" "$(report | sed -n '4,$p' | cut -c17-86 | sed 's/ *$//')"
# The 18-family device gets the memory range, the 16-family device does not;
# the Vexa part of the skip list is not compiled.
# rom_of CHIP WORD [NOT]: "rom" or "norom" for each driver run of the device
# that has an argument containing WORD (and none containing NOT).
rom_of() {
  awk -v chip="--chip=$1 " -v word="$2" -v not="${3:-@none@}" '/^tool /{w=""}
    /^(arg|word) /{w=w" "substr($0, index($0, " ") + 1)}
    /^end$/{ if ((w" ") ~ chip && index(w, word) && !index(w, not)) print ((w" ") ~ / --rom=default,0-100 / ? "rom" : "norom") }' \
    "$QV_STANDIN_LOG" | sort -u
}
check "kind 4 assembled with rom" "rom" "$(rom_of 18w2410 .sx)"
check "kind 4 compiled with rom" "rom" "$(rom_of 18w2410 --std=c90 --info=defvals)"
check "kind 2 without rom" "norom" "$(rom_of 16w724 -o)"
check "fixed tests without rom" "norom
norom" "$(rom_of 18w2410 --info=defvals; rom_of 16w1330 -o)"
lacks "skipped vexa part" "vx8d16" "$(cat "$QV_STANDIN_LOG")"

# --- the selection lists ---------------------------------------------------
tests_of() { report | sed -n '4,$p' | cut -c1-15 | sed 's/ *$//' | uniq -c | awk '{print $2 ":" $1}' | paste -sd' '; }
selftest "all,-build"
check "all,-build groups" "docs:2 integrity:$(( $(wc -l <"$inst/manifest") + 3 ))" "$(tests_of)"
[ -f "$dir/test_report.xml" ] && [ -f "$dir/test_report.txt" ] || { fail "all,-build: both reports"; }
contains "detailed test" "SHA256 check qvt-cc" "$(report)"
selftest "+DOCS"
check "+DOCS is silent" "" "$out"
[ -f "$dir/test_report.txt" ] && { fail "+DOCS wrote a report"; }
selftest "+DOCS,txtreport"
check "+DOCS groups" "docs:2" "$(tests_of)"
selftest "docs,docs_readme,txtreport"
check "a group and its member both run" "docs:3" "$(tests_of)"
selftest "Docs_Readme,integrity,-integrity,txtreport"
check "-integrity groups" "docs:1" "$(tests_of)"
selftest "verbose,none,docs,txtreport"
check "none drops verbose" "" "$out"
check "none keeps later rows" "docs:2" "$(tests_of)"
selftest "integrity,xmlreport"
check "integrity,xmlreport silent" "" "$out"
[ -f "$dir/test_report.xml" ] && [ ! -f "$dir/test_report.txt" ] || { fail "integrity,xmlreport: only the XML report"; }
check "integrity,xmlreport tests" 3 "$(grep -c '<testcase ' "$dir/test_report.xml")"
selftest "help,verbose"
check "help status" 0 "$rc"
contains "help header" "     Option                    Description" "$out"
contains "help row" "  *  integrity_sha             SHA check installed files" "$out"
contains "help detailed" "     integrity_detailedsha     SHA check installed files and note failed files" "$out"
lacks "help runs nothing" "Starting test suite" "$out"
selftest "ALL,none,xmlreport,txtreport"
check "empty suite status" 0 "$rc"
[ -f "$dir/test_report.xml" ] && { fail "an empty suite wrote an XML report"; }
selftest ",,,"
check "commas only" "0:" "$rc:$out"
selftest "docs,batchverbose,verbose"
check "batch progress" "Starting test suite: QVT-CC self test, 2 test(s):
[           docs] check if readme file exists
check if user guide exists
pass
Complete. Total tests: 2; 0 failed" "$out"

# --- integrity failures: an extra, a missing and a changed file ------------
mkdir "$inst/uninstall-data"; touch "$inst/Rollback.log"
selftest "integrity,txtreport"
check "expected extras pass" "0 pass" "$rc $(result 'extraneous installation files')"
touch "$inst/junk.txt"
selftest "integrity,txtreport"
check "extra file status" 1 "$rc"
check "extra file" "fail" "$(result 'extraneous installation files')"
contains "extra file named" 'found unexpected file "junk.txt"' "$(report)"
rm "$inst/junk.txt"
cp "$inst/zor/dat/en_msgs.txt" "$work/msgs"
echo "changed" >>"$inst/zor/dat/en_msgs.txt"
selftest "integrity_sha,integrity_detailedsha,txtreport"
check "changed file status" 1 "$rc"
check "changed file quick" "fail" "$(result 'SHA256 check')"
check "changed file detailed" "fail" "$(result 'SHA256 check en_msgs.txt')"
contains "changed file named" "Hash did not match file for file: $inst/./zor/dat/en_msgs.txt" "$(report)"
check "other files pass" "pass" "$(result 'SHA256 check qvt-cc')"
mv "$work/msgs" "$inst/zor/dat/en_msgs.txt"
mv "$inst/zor-as/bin/zor-as" "$work/zor-as"
selftest "integrity_sha,integrity_detailedsha,txtreport"
check "missing file" "1 fail fail" "$rc $(result 'SHA256 check') $(result 'SHA256 check zor-as')"
mv "$work/zor-as" "$inst/zor-as/bin/zor-as"
cp "$inst/manifest" "$work/manifest"
echo "no-blank-here" >>"$inst/manifest"
selftest "integrity_manifest,txtreport"
check "corrupt manifest" "fail" "$(result 'manifest file exists and can be read')"
contains "corrupt manifest output" "The manifest file is corrupted" "$(report)"
rm "$inst/manifest"
selftest "integrity,txtreport"
contains "no manifest" "The manifest file could not be found" "$(report)"
check "no manifest sha" "fail" "$(result 'SHA256 check')"
mv "$work/manifest" "$inst/manifest"
mv "$inst/docs" "$work/docs"
selftest "docs,txtreport"
check "no docs" "1 fail fail" "$rc $(result 'check if readme file exists') $(result 'check if user guide exists')"
contains "no readme" "Could not find and README documentation" "$(report)"
mv "$work/docs" "$inst/docs"

# --- build failures --------------------------------------------------------
export QV_STANDIN_OMIT=__QVT__
selftest "build_MACROX,txtreport"
check "omitted macro status" 1 "$rc"
check "omitted macro" "fail" "$(result 'Check macros & search paths for 16w724')"
contains "omitted macro message" "==> message: failed predefined macros for 16w724" "$(report)"
contains "omitted macro output" "__QVT__ not defined" "$(report)"
contains "details" "==> details: " "$(report)"
contains "details command" "-dM -Wp,-v -E" "$(report)"
contains "details test file" "1: #include <qv.h>" "$(report)"
unset QV_STANDIN_OMIT
export QV_STANDIN_INCLUDE=$work/no-such-dir
selftest "build_MACROX,txtreport"
contains "missing include dir" "include search path does not exists: $work/no-such-dir" "$(report)"
unset QV_STANDIN_INCLUDE
mv "$inst/zor/include/qv.h" "$work/qv.h"
selftest "build_MACROX,txtreport"
check "missing header" "fail" "$(result 'Check macros & C90 search paths for 18w2410')"
contains "missing header message" "failed C90 compile for 18w2410" "$(report)"
contains "missing header output" 'qv.h' "$(report)"
mv "$work/qv.h" "$inst/zor/include/qv.h"
# The driver's p-code output goes into a library through qvt-ar; this
# installation's librarian is not real, so no library comes out of it.
export QV_STANDIN_PCODE=1
cp "$stage/vexa/bin/vexa-gcc" "$inst/zor/bin/stowr"
selftest "build_lib,txtreport"
check "library check" "fail" "$(result 'Ensure objects can be added to/removed from libraries for 16w724')"
contains "library message" "failed library creation for 16w724" "$(report)"
contains "library details" "command line: $inst/bin/qvt-ar -r " "$(report)"
rm -f "$inst/zor/bin/stowr"
unset QV_STANDIN_PCODE
export QV_STANDIN_STATUS=3
selftest "build_assembleZOR,txtreport"
check "assembler failure" "1 fail" "$rc $(result 'assemble for device 16w724')"
contains "assembler failure message" "failed to assemble for 16w724" "$(report)"
unset QV_STANDIN_STATUS
mv "$inst/zor-as/bin/zor-as" "$work/zor-as"
selftest "build_assembleZOR,txtreport"
contains "no zor-as" "==> message: ZOR18 assemble" "$(report)"
contains "no zor-as output" "Could not find zor-as driver" "$(report)"
mv "$work/zor-as" "$inst/zor-as/bin/zor-as"
mv "$inst/bin/deviceSupport.xml" "$work/ds.xml"
selftest "build_devicesupport,build_VEXA,txtreport"
check "device list from the drivers" "pass" "$(result 'deviceSupport.xml file exists and can be read')"
contains "device list from the drivers" "compile for device vexa16b32" "$(report)"
mv "$work/ds.xml" "$inst/bin/deviceSupport.xml"

# --- JUnit reports of hostile names and outputs ----------------------------
cp "$fixtures/hostile.xml" "$inst/bin/deviceSupport.xml"
export QV_STANDIN_STATUS=1
export QV_STANDIN_OUTPUT=$'error: "quoted" <tag> & ]]> end \x01\x1b[0m \xff\xfe bytes'
selftest "build_VEXA,xmlreport,txtreport"
check "hostile status" 1 "$rc"
xmllint --noout "$dir/test_report.xml" || { fail "xmllint on the hostile report"; cat "$dir/test_report.xml"; }
check "hostile name read back" 'compile for device vexa<&"]]>x' \
  "$(xmllint --xpath 'string(//testcase/@name)' "$dir/test_report.xml")"
contains "hostile output read back" 'error: "quoted" <tag> & ]]> end' \
  "$(xmllint --xpath 'string(//failure)' "$dir/test_report.xml")"
check "hostile message read back" 'failed to compile for vexa<&"]]>x' \
  "$(xmllint --xpath 'string(//failure/@message)' "$dir/test_report.xml")"
unset QV_STANDIN_STATUS QV_STANDIN_OUTPUT
cp "$fixtures/deviceSupport.xml" "$inst/bin/deviceSupport.xml"

# --- the staged device list, as installed ----------------------------------
cp "$stage/bin/deviceSupport.xml" "$inst/bin/deviceSupport.xml"
"$qvtcc" --selfinit >/dev/null 2>&1
selftest
check "staged device list status" 0 "$rc"
contains "staged device list" "Complete. Total tests: 59; 0 failed" "$out"

finish
