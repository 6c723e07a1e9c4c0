#!/usr/bin/env bash
# The staged passes and drivers as a user types them: --version prints the
# version banner and --help the usage, both with status 0 and before any
# device or file is asked for; an unknown option is an error with a status
# that is not 0.
. "$(dirname "$0")/lib.sh"
cd "$work" || exit 1
: >a.as
contains() {  # name, text wanted inside, actual
  case $3 in *"$2"*) pass ;; *) fail "$1: no [$2] in: $(printf '%s' "$3" | head -c 300)";; esac
}

# program | --version shows | --help shows
while IFS='|' read -r prog version usage; do
  [ -z "$prog" ] && continue
  for opt in --version --help; do
    "$zorbin/$prog" "$opt" </dev/null >out 2>err
    check "$prog $opt: status" 0 "$?"
    if [ "$opt" = --version ]; then contains "$prog $opt" "$version" "$(cat out)"
    else contains "$prog $opt" "$usage" "$(cat out)"; fi
  done
done <<'EOF'
aszor|Version:	2.32|Usage: aszor [options] file...
parq|Version:	2.32|Usage: parq [options] [input [output [string-file]]]
macrox|Version:	2.32|Usage: macrox [options] [input [output]]
burnix|Version:	2.32|Usage: burnix [options] [object-file [hex-file]]
weavel|Version:	2.32|Usage: weavel [-o output] source.i file.parq
zorc|QVT C Compiler V2.32|Compiler Options:
zorc18|QVT C Compiler V2.32|Compiler Options:
EOF

# program and arguments | the message
while IFS='|' read -r cmd text; do
  [ -z "$cmd" ] && continue
  eval "set -- $cmd"
  prog=$1
  shift
  "$zorbin/$prog" "$@" </dev/null >out 2>&1
  rc=$?
  [ "$rc" != 0 ] && pass || fail "$cmd: status 0"
  contains "$cmd" "$text" "$(cat out)"
done <<'EOF'
aszor -bogus -mcpu=16w724 a.as|(168) unknown option "-bogus"
aszor --bogus -mcpu=16w724 a.as|(168) unknown option "--bogus"
parq -xyz|(168) unknown option "-xyz"
macrox --bogus a.as|(168) unknown option "--bogus"
burnix --bogus|(168) unknown option "--bogus"
burnix -G a.obj|(168) unknown option "-G"
burnix -X a.obj|(168) unknown option "-X"
burnix -|(168) unknown option "-"
weavel -bogus a.c|invalid option
zorc --chip=16w724 --bogus a.as|(168) unknown option "--bogus"
EOF
# Nothing is assembled after an unknown option.
[ -e a.obj ] && fail "aszor wrote an object after an unknown option" || pass

finish
