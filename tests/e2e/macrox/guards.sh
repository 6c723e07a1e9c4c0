#!/usr/bin/env bash
# Headers included again: a header whose whole text is one #ifndef block is
# passed over when it is included again with its macro defined. Each case
# includes a header twice, and, as the reference, the header and then a
# copy of it under another name (which is read again in full); the two
# outputs, messages and statuses must be the same (the copy's name aside).
# The cases are the guarded forms that are passed over and those that must
# be read again.
. "$(dirname "$0")/../lib.sh"
mx=$zorbin/macrox
cd "$work"

# case NAME HEADER BETWEEN [OPTION]: HEADER is the header's text, BETWEEN
# the lines the main file holds between the two inclusions.
case_() {
  local name=$1 header=$2 between=$3 opt=${4:-}
  mkdir -p "$name" && cd "$name" || return
  printf '%b' "$header" >g.h
  cp g.h g2.h
  printf '#include "g.h"\n%b\nint mid;\n#include "g.h"\nint last;\n' "$between" >twice.c
  printf '#include "g.h"\n%b\nint mid;\n#include "g2.h"\nint last;\n' "$between" >twin.c
  $mx $opt twice.c twice.i 2>twice.err
  local s1=$?
  $mx $opt twin.c twin.i 2>twin.err
  local s2=$?
  sed -i 's/g2\.h/g.h/g; s/twin\.c/twice.c/g' twin.i twin.err
  check "$name: status" "$s2" "$s1"
  check_file "$name: output" twin.i twice.i
  check_file "$name: messages" twin.err twice.err
  cd "$work" || exit 1
}

case_ plain '#ifndef G\n#define G\nint g;\n#endif\n' ''
case_ around '/* head */\n\n#ifndef G\n#define G\n#if 1\nint g;\n#else\nint not;\n#endif\n#endif\n\n// tail\n' ''
case_ far_lines '#ifndef G\n#define G\nint g;\n#endif\n' '\n\n\n\n\n\n\n'
case_ text_after '#ifndef G\n#define G\n#endif\nint after;\n' ''
case_ text_before 'int before;\n#ifndef G\n#define G\n#endif\n' ''
case_ else_branch '#ifndef G\n#define G\nint g;\n#else\nint again;\n#endif\n' ''
case_ undefined '#ifndef G\n#define G\nint g;\n#endif\n' '#undef G'
case_ redefined '#ifndef G\n#define G 1\nint g;\n#endif\n' '#undef G\n#define G 2'
case_ message '#ifndef G\n#define G\n#warning inside\nint g;\n#endif\n' ''
case_ skipped_directive '#ifndef G\n#define G\n#ifdef X junk\n#endif\n#endif\n' ''
case_ open_comment '#ifndef G\n#define G\n#endif\n/* runs on\n' ''
case_ open_comment_inside '#ifndef G\n#define G\nint g; /* runs on\n#endif\n' ''
case_ hash_in_argument '#ifndef G\n#define G\n#define F(x) x\nF(a\n#endif\n)\n#endif\n' ''
case_ kept_comments '/* head */\n#ifndef G\n#define G\n/* body */ int g;\n#endif\n' '' -C
mkdir -p nested_include && printf '#ifndef H\n#define H\nint h;\n#endif\n' >nested_include/h.h
case_ nested_include '#ifndef G\n#define G\n#include "h.h"\n#endif\n' ''
# the second inclusion stands 29 levels deep: read again, its three levels
# pass the limit of 31 (fatal 144), whether or not it is guarded
deep=$(for i in $(seq 29); do printf '#if 1\\n'; done)
case_ deep '#ifndef G\n#define G\n#if 1\n#if 1\n#endif\n#endif\n#endif\n' "$deep"

# A search asks the system once for each place a header may be: a header
# found in the second directory is passed over when included again, one
# found only in lower case gets its messages at each inclusion, and a
# header missing from a directory named twice has the reason the system
# gave for its first place.
mkdir -p search/inc1 search/inc2 && cd search || exit 1
printf '#ifndef H\n#define H\nint h;\n#endif\n' >inc2/h.h
printf 'int low;\n' >inc2/low.h
printf '#include <h.h>\n#include <LOW.h>\n#include <h.h>\n#include <LOW.h>\nint end;\n' >m.c
$mx -Iinc1 -Iinc2 m.c m.i 2>m.err
check "search: status" 0 $?
check "search: the guarded header read once" 1 "$(grep -c 'int h;' m.i)"
check "search: the lower-case header read twice" 2 "$(grep -c 'int low;' m.i)"
check "search: its messages at each inclusion" "2 2" "$(grep -c '(164)' m.err) $(grep -c '(165)' m.err)"
printf '#include <gone.h>\n' >gone.c
$mx -Iinc1 gone.c gone.i 2>once.err
$mx -Iinc1 -Iinc1 gone.c gone.i 2>twice.err
check "search: missing header, status" 1 $?
check_file "search: missing header, message" once.err twice.err
check "search: the reason is the system's" 1 "$(grep -c 'gone.h.*No such file' twice.err)"
cd "$work" || exit 1
finish
