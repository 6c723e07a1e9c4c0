#!/usr/bin/env bash
# zorc18's compile pipeline, from a copy of the staged tree that holds the
# driver: for a table of compiles, every pass in order with its exact
# arguments (the -V lines, temporary names made neutral) against a golden
# log in golden/, and what the run leaves in its folder; then the branches
# on failures. macrox, parq, burnix and stowr are the real passes; the
# outside passes are the stand-ins (weldor links for real).
# QV_REGEN_GOLDEN=1 rewrites the golden logs from this build.
driver_bin=${1:?path of the built zorc18}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
golden=$here/golden
cp -r "$(dirname "$stage")" "$work/inst"
bin=$(echo "$work"/inst/v*/zor/bin)
inst=$(dirname "$(dirname "$bin")")
cp "$driver_bin" "$bin/zorc18"
zorc18=$bin/zorc18
export QV_STANDIN_LOG=$work/standin.log
unset QV_STANDIN_STATUS QV_STANDIN_SIGNAL QV_STANDIN_STDERR QV_STANDIN_SLEEP QV_STANDIN_ONLY \
      QV_STANDIN_SCENARIO OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT QVT_OPTIONS
src=$work/src
mkdir -p "$src"
printf 'int helper(int x) { return x + 1; }\nint main(void) { return helper(1); }\n' > "$src/t.c"
printf 'int main(void) { return 0; }\n' > "$src/m.c"
printf '_start:\n\treturn\n' > "$src/a.as"
printf '_fn:\n\treturn\n' > "$src/f.as"
"$builddir/objfmt/mkobj" - "$src/libfn.obj" <<'D' || fail "mkobj"
ident ZOR18 3.11
psect text GLOBAL
xpsect text class=CODE
sym _libfn 0 text GLOBAL
text 0 text 12 00
end
D
(cd "$src" && "$bin/stowr" r lib.lib libfn.obj >/dev/null) || fail "stowr"

# The -V lines of a run: one "pass: words" line per pass, temporary names
# and the installation made neutral.
passes() {
  sed -n 's|^\([^ ]*\) @[^ ]* \[ \(.*\) \]$|\1: \2|p' "$1" |
    sed -e "s|$inst|INST|g" -e 's|/tmp/qv[A-Za-z0-9]\{7\}/|TMP/|g' -e 's|/tmp/qv[A-Za-z0-9]\{7\}|TMPFILE|g' \
        -e 's|^INST/zor/bin/||'
}

# compile NAME ARGS...: zorc18 -V in a fresh folder holding the sources; the
# passes, the status and the files left are compared with golden/NAME.
compile() {
  local name=$1
  shift
  rm -rf "$work/run" && cp -r "$src" "$work/run"
  (cd "$work/run" && rm -f "$QV_STANDIN_LOG" && "$zorc18" -V -Q --chip=18w2410 "$@" >../out 2>&1; echo "status $?" >../status)
  # (With -E the lines go to the error file.)
  [ -f "$work/run/err.txt" ] && cat "$work/run/err.txt" >> "$work/out"
  {
    passes "$work/out"
    cat "$work/status"
    echo "left: $(cd "$work/run" && ls | tr '\n' ' ')"
  } > "$work/got"
  if [ -n "${QV_REGEN_GOLDEN:-}" ]; then cp "$work/got" "$golden/$name.txt"; fi
  check_file "golden $name" "$golden/$name.txt" "$work/got"
  check "$name: nothing left in the temporary folder" "" \
    "$(grep -o '/tmp/qv[A-Za-z0-9]\{7\}' "$work/out" | sort -u | while read -r t; do [ -e "$t" ] && echo "$t"; done)"
}

compile c_source t.c
compile asm_source a.as
compile c_asm_library m.c f.as lib.lib
compile pass1 --pass1 t.c
compile asm_only -S t.c
compile compile_only -C t.c
compile error_file -Eerr.txt t.c
compile output_formats --output=+mot,+bin,+kcof,+inhx032 t.c
compile pcode_library --output=lpp t.c
compile object_library --output=lib a.as
compile c99 --std=c99 t.c
compile prototypes --proto t.c
(cd "$work/run" && "$zorc18" -Q --chip=18w2410 --pass1 t.c >/dev/null 2>&1) || fail "p-code for the next run"
cp "$work/run/t.parq" "$src/p.parq"
compile pcode_input p.parq

# The printf features the first code-generator run reports: their macros
# reach the preprocessor, and the printf support source is compiled into a
# library of its own that the final run takes.
mkdir -p "$inst/zor/sources/c90/common"
printf 'int _doprnt;\n' > "$inst/zor/sources/c90/common/doprnt.c"
QV_STANDIN_PRINTF=_printf_d:0x80 compile printf_support t.c

# The prototype file, sorted and in both forms, externs and statics apart.
printf 'static int s(char c) { return c; }\nint e(int (*f)(void)) { return s(1); }\nint main(void) { return e(0); }\n' > "$work/run/pr.c"
(cd "$work/run" && "$zorc18" -Q --chip=18w2410 --pass1 --proto pr.c >/dev/null 2>&1) || fail "--proto run"
check "prototype file" "/* Prototypes from pr.c */

/* extern functions - include these in a header file */

#if        PROTOTYPES
extern signed int e(signed int (*)(void));
extern signed int main(void);
#else /* PROTOTYPES */
extern signed int e();
extern signed int main();
#endif /* PROTOTYPES */

/* static functions - include these in pr.c only */

#if        PROTOTYPES
static signed int s(unsigned char);
#else /* PROTOTYPES */
static signed int s();
#endif /* PROTOTYPES */" "$(cat "$work/run/pr.pro" 2>/dev/null)"

# ---- failures --------------------------------------------------------------------
cd "$work/run" || exit 1
# run ARGS...: sets out, rc and tools (the stand-ins that ran).
run() {
  rm -f "$QV_STANDIN_LOG"
  "$zorc18" -Q --chip=18w2410 "$@" >../out 2>&1; rc=$?
  out=$(cat ../out)
  tools=$(sed -n 's/^tool //p' "$QV_STANDIN_LOG" 2>/dev/null | tr '\n' ' ')
}
has() { case "$3" in *"$2"*) pass;; *) fail "$1: no \"$2\" in: $(printf '%s' "$3" | head -c 400)";; esac; }

printf 'int main(void) { return 0 }\n' > bad.c
run bad.c
check "parser failure: status" 1 "$rc"
has "parser failure: its own message" "(314) \";\" expected" "$out"
has "parser failure: 908" "(908) exit status = 1" "$out"
check "parser failure: nothing after it" "" "$tools"
check "parser failure: no p-code left" no "$([ -e bad.parq ] && echo yes || echo no)"

printf '#error stop here\n' > err.c
run err.c
check "preprocessor failure: status" 1 "$rc"
has "preprocessor failure: its own message" "stop here" "$out"
check "preprocessor failure: nothing after it" "" "$tools"

QV_STANDIN_ONLY=weldor QV_STANDIN_STATUS=3 run a.as
check "link failure: status" 1 "$rc"
has "link failure: 908" "(908) exit status = 3" "$out"
check "link failure: no image" no "$([ -e a.hex ] && echo yes || echo no)"
check "link failure: the single object still removed" no "$([ -e a.obj ] && echo yes || echo no)"

QV_STANDIN_ONLY=aszor18 QV_STANDIN_STATUS=2 run a.as
check "assembler failure: status" 1 "$rc"
check "assembler failure: no link" "aszor18 " "$tools"

run -Lnosuch t.c
check "missing library: status" 1 "$rc"
has "missing library" "(141) can't open library file \"$inst/zor/lib/c90/zor8" "$out"

run missing.obj
check "missing object: status" 1 "$rc"
has "missing object" "(141) can't open intput file \"missing.obj\"" "$out"

touch x.zzz
run x.zzz
check "unknown input: status" 1 "$rc"
has "unknown input" "(894) unknown source file type \"x.zzz\"" "$out"

# A linker that leaves none of its files has not made a program: the run
# fails at the first link, whose CMF file the driver reads back (an
# assembly program's only link: it has no startup module).
mv "$bin/weldor" "$bin/weldor.real" && cp "$bin/mergula" "$bin/weldor"
run a.as
mv "$bin/weldor.real" "$bin/weldor"
check "no linker files: status" 1 "$rc"
has "no linker files" "(141) can't open CMF file \"a.cmf\"" "$out"
check "no linker files: no conversion" "aszor18 weldor " "$tools"

finish
