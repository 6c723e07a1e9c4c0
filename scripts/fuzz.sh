#!/usr/bin/env bash
# scripts/fuzz.sh [seconds] [target...]: builds the libFuzzer targets of
# tests/fuzz in their own clang build (build-fuzz) and runs them all in
# parallel for `seconds` each (default 60; 600 is the long run), seeded from
# the test fixtures and the installation data. Corpora stay in
# build-fuzz/fuzz/corpus between runs; inputs that fail land in
# build-fuzz/fuzz/faults/<target>/. Prints one line per target (executions,
# faults) and exits 1 when any target found a fault or did not run.
# Without a clang that has the fuzzer runtime it says so and exits 0, so CI
# machines without one are not broken by it.
# Environment: FUZZ_JOBS (targets run at once, default: processors).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=$root/build-fuzz
out=$build/fuzz

# The first clang that links a fuzzer, newest first.
cc=
for v in clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++; do
  command -v "$v" >/dev/null || continue
  if echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     "$v" -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then cc=$v; break; fi
done
if [ -z "$cc" ]; then
  echo "fuzz: no clang with the libFuzzer runtime (see scripts/deps.sh); skipped"
  exit 0
fi
ccc=${cc/clang++/clang}
symbolizer=$(command -v "${cc/clang++/llvm-symbolizer}" || command -v llvm-symbolizer || true)

echo "fuzz: building with $cc in $build"
cmake -S "$root" -B "$build" -G Ninja -DQV_FUZZ=ON -DCMAKE_C_COMPILER="$ccc" \
  -DCMAKE_CXX_COMPILER="$cc" >/dev/null || exit 1
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-6}" --target fuzz_all mkobj paelf stowr parq >/dev/null || {
  echo "fuzz: the fuzz targets do not build"; exit 1; }

all=(object objexpr metadata ini cfgdata argfile manifest xml edf pcode vexa_pa library weavel macrox parq weldor burnix qvtcc aszor mapfile symtab cmf lkr usb)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

# ---- seeds: copied afresh from the tree each time
seeds=$out/seeds
rm -rf "$seeds"
for t in "${all[@]}"; do mkdir -p "$seeds/$t" "$out/corpus/$t"; done
put() { cp "$@" 2>/dev/null || true; }
for h in "$root"/tests/e2e/objfmt/dump_cases/*.hex; do
  xxd -r -p "$h" >"$seeds/object/$(basename "$h" .hex).obj" 2>/dev/null
done
mkobj=$build/objfmt/mkobj
printf 'text 0 "" 01 02 03\nend\n' | "$mkobj" - "$seeds/object/text.obj" 2>/dev/null
# an expression stream: constants, a name and operators, then its end
printf '\x01\x05\x00\x00\x00\x01\x07\x00\x00\x00\x03\x00' >"$seeds/objexpr/sum.bin"
put "$root"/dat/ini/*.ini "$seeds/ini/"
put "$root"/dat/cfgdata/*.cfgdata "$root"/tests/fixtures/devices/*.cfgdata "$seeds/cfgdata/"
put "$root"/dat/en_msgs.txt "$root"/tests/fixtures/messages/*.txt "$seeds/edf/"
put "$root"/tests/fixtures/parq2/*.golden "$seeds/pcode/"
printf '%s\n' '-Ofoo "quoted arg" back\\slash' '@nested' >"$seeds/argfile/words.txt"
printf "a 'single quoted' \"double \\\"escaped\\\"\"\n" >"$seeds/argfile/quotes.txt"
printf '<?xml version="1.0"?>\n<devices><device name="18W2410" family="zor18"><memory kind="rom" size="0x4000"/></device><!-- c --></devices>\n' >"$seeds/xml/devices.xml"
( cd "$root/dat" && sha256sum ini/*.ini | head -5 | sed 's/  / */' ) >"$seeds/manifest/manifest" 2>/dev/null
printf 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 *./empty\n' >"$seeds/manifest/one"
# the driver's readers: a real link's map, symbol and CMF files, a linker
# script and a USB description
put "$root"/tests/fixtures/reports/*.map "$seeds/mapfile/"
put "$root"/tests/fixtures/reports/*.sym "$seeds/symtab/"
put "$root"/tests/fixtures/reports/*.cmf "$seeds/cmf/"
put "$root"/tests/fixtures/reports/*.lkr "$seeds/lkr/"
put "$root"/tests/fixtures/reports/*.usb "$seeds/usb/"
# C sources for the preprocessor, preprocessed ones for the parser and weavel
put "$root"/tests/fixtures/macrox/*/*.c "$root"/tests/fixtures/parq2/*.c "$seeds/macrox/"
put "$root"/tests/fixtures/parq/*/*.i "$seeds/parq/"
for c in "$root"/tests/fixtures/parq2/*.c; do
  cpp -P "$c" >"$seeds/parq/$(basename "$c" .c).i" 2>/dev/null || rm -f "$seeds/parq/$(basename "$c" .c).i"
done
# weavel: a preprocessed source, a NUL, then the p-code parq made of it
for i in "$seeds"/parq/*.i; do
  n=$(basename "$i" .i)
  if "$build/parq/parq" "$i" "$out/$n.parq" 2>/dev/null; then
    { cat "$i"; printf '\x00'; cat "$out/$n.parq"; } >"$seeds/weavel/$n"
  fi
done
# libraries of object modules and of p-code modules, made by the librarian
stowr=$build/stowr/stowr
printf 'ident ZOR 3.11\npsect text 0\ntext 0 text 3F00112233\nsym _a 0 text GLOBAL\nend\n' |
  "$mkobj" - "$out/a.obj" 2>/dev/null
printf 'ident ZOR 3.11\nsym _b 0 text GLOBAL\nend\n' | "$mkobj" - "$out/b.obj" 2>/dev/null
rm -f "$out"/*.lib "$out"/*.lpp
"$stowr" r "$out/objs.lib" "$out/a.obj" "$out/b.obj" >/dev/null 2>&1 && put "$out/objs.lib" "$seeds/library/"
for p in "$out"/*.parq; do
  "$stowr" r "$out/pcode.lpp" "$p" >/dev/null 2>&1
done
put "$out/pcode.lpp" "$seeds/library/"
# the linker stand-in's own past faults: an alias that takes the name of a
# psect bound the linker makes, a relocation field wider than 64 bits
printf 'ident ZOR14 3.11\npsect text GLOBAL\nxpsect text class=CODE delta=2\nsym _x 0 text GLOBAL ; __Htext 0 _x GLOBAL REDIRECT\ntext 0 text 00 00\nend\n' |
  "$mkobj" - "$out/alias.obj" 2>/dev/null
printf 'ident ZOR14 3.11\npsect text GLOBAL\nxpsect text class=CODE delta=2\ntext 0 text 00 00 00 00 00 00 00 00 00 00\nreloc 0 RPSECT 9 text\nend\n' |
  "$mkobj" - "$out/wide.obj" 2>/dev/null
# the linker stand-in: the first byte names the input, even .obj, odd .lib
for o in "$out/a.obj" "$out/b.obj" "$out/alias.obj" "$out/wide.obj" "$seeds"/object/*.obj; do
  [ -f "$o" ] && { printf '\x00'; cat "$o"; } >"$seeds/weldor/$(basename "$o")"
done
[ -f "$out/objs.lib" ] && { printf '\x01'; cat "$out/objs.lib"; } >"$seeds/weldor/objs.lib"
# qvt-cc: the first byte picks the device kind, one option word per line
printf '\x00-mcpu=16w724\n-O2\n-Wl,-Map=x.map\n-DX=1\n-Iinc\nmain.c\n-o\nout.hex\n' >"$seeds/qvtcc/zor"
printf '\x05-mcpu=18w2410\n-c\n-Xqvt\n--opt=space\n-mreserve=rom@0x100:0x1ff\na.c\n' >"$seeds/qvtcc/zor18"
printf '\x02-mcpu=vexa8a16\n-Os\n-g\n-ffunction-sections\nb.c\n' >"$seeds/qvtcc/vexa"
# burnix: the first byte picks the output format, objects follow
i=0
for o in "$out/a.obj" "$seeds"/object/*.obj; do
  [ -f "$o" ] || continue
  { printf "\\x$(printf %02x $((i % 13)))"; cat "$o"; } >"$seeds/burnix/$(basename "$o")"
  i=$((i + 1))
done
# assembler sources; the first byte picks the device
printf '\x05\tpsect text,class=CODE,delta=2\n\tglobal _main,_ext\n_main:\tmovlw 5\n\tcall _ext\n1:\tbtfss 3,2\n\tgoto 1b\n\tretlw 0\n' >"$seeds/aszor/code.as"
printf '\x00m macro a\n\tmovlw a\n\tendm\n\tpsect text,class=CODE,delta=2\n\tm 3\n\trept 2\n\tnop\n\tendm\n\tif 1\n\tclrw\n\tendif\n' >"$seeds/aszor/macro.as"
printf '\x06\ttitle "t"\n\tpsect data,class=BANK0,space=1,delta=1\nv equ 5\n_t:\tdb 1,2,v\n\tdw _t\n\tds 4\n\tpsect text,class=CODE,delta=2\n\tmoviw 2[fsr1]\n\taddfsr fsr0,3\n\tbra $\n' >"$seeds/aszor/data.as"
paelf=$build/tests/tools/paelf/paelf
spec=$out/r.spec
cat >"$spec" <<'SPEC'
section .text flags=ax align=2
words e081 e092 0f89 e0a3 e0b4 0fab 9508
words e081 e092 0f89 e0a3 e0b4 0fab 9508
words e081 e092 0f89 e0a3 e0b4 0fab 940e 0000 9508
symbol f1 .text 0 14
symbol f2 .text 14 14
symbol f3 .text 28 18
symbol g - 0 0 type=notype
reloc .text 40 18 g
SPEC
if "$paelf" "$out/r.o" "$spec" 2>/dev/null; then
  # the first byte of a vexa_pa input names the file: even .o, odd .a
  { printf '\x00'; cat "$out/r.o"; } >"$seeds/vexa_pa/object"
  rm -f "$out/r.a" && ar rc "$out/r.a" "$out/r.o" 2>/dev/null &&
    { printf '\x01'; cat "$out/r.a"; } >"$seeds/vexa_pa/archive"
  { printf '\x00'; cat "$out/r.a"; } >"$seeds/vexa_pa/archive-named-o"
fi

# ---- the runs, FUZZ_JOBS at a time
jobs=${FUZZ_JOBS:-$(nproc)}
mkdir -p "$out/logs"
run_one() {
  local t=$1
  rm -rf "$out/faults/$t"
  mkdir -p "$out/faults/$t"
  # Leaks are not looked for: a fatal message ends an input by unwinding
  # from where the program would have exited, past what it would have freed.
  # What such an input leaves behind, and a loaded message file (kept for the
  # life of the program by design: a program loads one), would pile up over
  # a long run: those targets run in short-lived jobs.
  local mode=()
  case $t in edf | ini | burnix) mode=(-fork=1 -ignore_ooms=0 -ignore_crashes=0 -ignore_timeouts=0) ;; esac
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:symbolize=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_SYMBOLIZER_PATH=$symbolizer \
  "$build/tests/fuzz/fuzz_$t" "${mode[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -detect_leaks=0 -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$out/faults/$t/" \
    "$out/corpus/$t" "$seeds/$t" >"$out/logs/$t.log" 2>&1
  echo "$?" >"$out/logs/$t.status"
}
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

bad=0
printf '%-10s %12s %8s %s\n' target executions faults status
for t in "${targets[@]}"; do
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$t.log" | tail -1)
  # jobs of a forked run: the last progress line counts them all
  [ -n "$execs" ] || execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' "$out/logs/$t.log" | tail -1)
  faults=$(find "$out/faults/$t" -type f | wc -l)
  st=$(cat "$out/logs/$t.status" 2>/dev/null || echo "?")
  printf '%-10s %12s %8s %s\n' "$t" "${execs:-0}" "$faults" "$st"
  if [ "$st" != 0 ] || [ "$faults" -ne 0 ] || [ -z "$execs" ]; then bad=1; fi
done
[ "$bad" -eq 0 ] || echo "fuzz: faults or failed runs; logs in $out/logs, inputs in $out/faults"
exit "$bad"
