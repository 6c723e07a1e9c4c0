#!/usr/bin/env bash
# qvt-ar as build systems and users type it, through the staged tree with
# the real librarian: every key word with the usual modifiers makes or
# updates the library with its modules, -v echoes the librarian's command
# (which takes no -v), a library a key reads must be there, and qvt-ar
# alone or with -h prints its usage.
. "$(dirname "$0")/lib.sh"
unset QV_STANDIN_STATUS QV_STANDIN_ONLY OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT
ar=$stage/bin/qvt-ar
cd "$work" || exit 1
for m in one two; do
  "$builddir/objfmt/mkobj" - "$m.o" <<D || fail "mkobj $m"
ident ZOR14 3.11
psect text GLOBAL
xpsect text class=CODE
sym _$m 0 text GLOBAL
text 0 text 00 28
end
D
done
members() { "$ar" t "$1" 2>&1 | grep -v '^ ' | tr '\n' ' '; }

# key word | the members the library lists afterwards
while IFS='|' read -r key want; do
  [ -z "$key" ] && continue
  rm -f lib.a
  "$ar" "$key" lib.a one.o two.o >out 2>&1
  check "$key: status" 0 "$?"
  check "$key: members" "$want" "$(members lib.a)"
done <<'EOF'
rcs|one.o two.o 
rc|one.o two.o 
ru|one.o two.o 
rv|one.o two.o 
cr|one.o two.o 
-rcs|one.o two.o 
q|one.o two.o 
qcs|one.o two.o 
r|one.o two.o 
EOF
# The symbols come with the members, as the listing key shows them.
check "t lists the symbols" "one.o
                D _one
two.o
                D _two" "$("$ar" t lib.a)"

# A replaced member keeps its place; d and x work on the modules.
"$ar" rcs lib.a one.o >/dev/null 2>&1 || fail "replacing one.o"
check "replaced in place" "one.o two.o " "$(members lib.a)"
"$ar" d lib.a one.o >/dev/null 2>&1 || fail "d"
check "deleted" "two.o " "$(members lib.a)"
mkdir x && (cd x && "$ar" x ../lib.a two.o >/dev/null 2>&1) || fail "x"
cmp -s x/two.o two.o && pass || fail "extracted two.o differs"

# -v (alone or as a modifier) shows the librarian's command, without -v.
"$ar" -v rcs lib.a one.o >out 2>&1
check "-v: status" 0 "$?"
check "-v: the command" "$stage/zor/bin/stowr r lib.a one.o" "$(head -n 1 out)"
"$ar" tv lib.a >out 2>&1
check "tv: the command" "$stage/zor/bin/stowr s lib.a" "$(head -n 1 out)"

# A library that is not there, for a key that reads it.
for key in t p x d m; do
  "$ar" "$key" nosuch.a one.o >out 2>&1
  rc=$?
  [ "$rc" != 0 ] && pass || fail "$key nosuch.a: status 0"
  check "$key nosuch.a: message" '(141) can'"'"'t open library file "nosuch.a": No such file or directory' \
    "$(grep -o '(141).*' out)"
done
[ -e nosuch.a ] && fail "nosuch.a made" || pass
check "nosuch.a: in the form of the front ends' messages" \
  "qvt-ar: error: (141) can't open library file \"nosuch.a\": No such file or directory" "$("$ar" t nosuch.a 2>&1)"

# A command no file marks as Zor goes to the Vexa archiver, which fails as
# an archiver does: a member it cannot read, a key with no operation.
mkdir -p sub
while IFS='|' read -r what message argv; do
  # shellcheck disable=SC2086  # (the command's words)
  "$ar" $argv >out 2>&1
  rc=$?
  check "$what: status" 1 "$rc"
  grep -qF -- "$message" out && pass || fail "$what: no [$message] in: $(cat out)"
done <<'T'
a member that is not there|vexa-ar: error: nosuch.o: No such file or directory|rcs new.a nosuch.o
a directory as member|vexa-ar: error: sub: cannot be read|rcs new.a sub
no operation|vexa-ar: no operation specified|-v
T

# Usage: alone on standard error with status 1; -h and --help on standard
# output with status 0.
"$ar" >out 2>err
check "alone: status" 1 "$?"
check "alone: nothing on standard output" "" "$(cat out)"
check "alone: usage" "Usage: qvt-ar [--target=device] [-]key[modifiers] library [file...]" "$(head -n 1 err)"
for h in -h --help; do
  "$ar" "$h" >out 2>err
  check "$h: status" 0 "$?"
  check "$h: usage" "Usage: qvt-ar [--target=device] [-]key[modifiers] library [file...]" "$(head -n 1 out)"
  grep -q '^  r  replace or add modules$' out && pass || fail "$h: the keys"
done

finish
