#!/usr/bin/env bash
# The message catalogue against the sources and the build:
#  1. every line of dat/en_msgs.txt is a comment or a well-formed entry
#     (number, tab, type, tab, text), numbers unique and ascending, lines
#     short enough to be read whole, printf conversions the printer knows;
#  2. every message number the sources raise with a literal number is in it:
#     calls of the message engine whose first argument is a literal, and any
#     number tagged /* msg */ in a module's own table of message numbers,
#     for example  { /* msg */ 1363, "config" }
#  3. the copy embedded in the programs and the installed copy are the same
#     bytes as the source file;
#  4. alert_fatal is called only with numbers whose kind is F, so that a call
#     that cannot return never names a message that the catalogue says may;
#  5. the catalogue text written as a comment right after a number at a call
#     site, alert_raise(141 /* "can't open %s file \"%s\": %m" */, ...),
#     is the catalogue's text exactly (with \" and \\ read as " and \),
#     so that what the reader is told cannot drift from what is printed.
# Before the real files, the checks run once on planted faults, so that a
# check that has stopped seeing anything fails here instead of passing.
. "$(dirname "$0")/lib.sh"
src=$srcdir
cat=$src/dat/en_msgs.txt
bad() { fail "catalogue_check: $*"; }


# check_format FILE: prints one line per fault.
check_format() {
  awk '
  BEGIN { prev = -1 }
  /\r/ { print NR ": carriage return in line"; next }
  /^#/ { next }
  {
    if (length($0) > 254) print NR ": line longer than 254 characters"
    n = split($0, f, "\t")
    if (n < 3) { print NR ": not number<TAB>type<TAB>text: " $0; next }
    num = f[1]; type = f[2]
    text = substr($0, length(num) + length(type) + 3)
    if (num !~ /^[0-9]+$/ || num + 0 > 10000) { print NR ": bad number \"" num "\""; next }
    if (type !~ /^([EFM]|-?[0-9])$/) print NR ": bad type \"" type "\" for " num
    if (text == "") print NR ": empty text for " num
    if (num + 0 <= prev) print NR ": number " num " not above the previous " prev
    prev = num + 0
    # every % starts a conversion the printer handles
    t = text
    while ((i = index(t, "%")) > 0) {
      rest = substr(t, i + 1)
      if (match(rest, /^[-+ #0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z)?[diouxXcsfeEgGm%]/) == 0) {
        print NR ": bad conversion in text of " num ": " text; break
      }
      t = substr(rest, RLENGTH + 1)
    }
  }' "$1"
}

# catalogue_numbers FILE: the entry numbers, one a line, sorted.
catalogue_numbers() {
  awk -F'\t' '!/^#/ && $1 ~ /^[0-9]+$/ { print $1 + 0 }' "$1" | sort -u
}

# raised_numbers DIR...: "number<TAB>file:line" for every literal message
# number the sources under the directories raise or tag.
CALL='alert_(v?raise[A-Za-z]*|v?fatal|v?typed|lookup|warningState|getOverride)[ \t]*[(][ \t]*'
raised_numbers() {
  find "$@" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) -print0 |
  xargs -0 -r awk -v call="$CALL" '
    FNR == 1 { prev = "" }
    {
      s = $0
      while (match(s, call "[0-9]+")) {
        c = substr(s, RSTART, RLENGTH)
        s = substr(s, RSTART + RLENGTH)
        match(c, /[0-9]+$/)
        n = substr(c, RSTART) + 0
        if (n != 0) print n "\t" FILENAME ":" FNR
      }
      # a call broken after its opening parenthesis
      if (prev ~ (call "$") && match($0, /^[ \t]*[0-9]+/)) {
        n = substr($0, RSTART, RLENGTH) + 0
        if (n != 0) print n "\t" FILENAME ":" FNR
      }
      s = $0
      while (match(s, /\/\*[ \t]*msg[ \t]*\*\/[ \t]*[0-9]+/)) {
        t = substr(s, RSTART, RLENGTH)
        s = substr(s, RSTART + RLENGTH)
        match(t, /[0-9]+$/)
        print (substr(t, RSTART) + 0) "\t" FILENAME ":" FNR
      }
      prev = $0
    }'
}

# call_sites DIR...: "number<TAB>function<TAB>file:line<TAB>comment" for
# every call of the message engine with a literal number, the comment being
# the text of a /* "..." */ right after the number (unescaped), "-" when
# there is none, or "?" when one begins there but does not close on the line.
call_sites() {
  find "$@" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) -print0 |
  xargs -0 -r awk -v call="$CALL" '
    function comment_after(rest,    t, out, c) {
      if (!match(rest, /^[ \t]*\/\*[ \t]*"/)) return "-"
      t = substr(rest, RLENGTH + 1)
      out = ""
      while (length(t) > 0) {
        c = substr(t, 1, 1)
        if (c == "\\" && length(t) > 1) { out = out substr(t, 2, 1); t = substr(t, 3); continue }
        if (c == "\"") {
          t = substr(t, 2)
          return match(t, /^[ \t]*\*\//) ? out : "?"
        }
        out = out c
        t = substr(t, 2)
      }
      return "?"
    }
    function site(fn, n, rest) { print n "\t" fn "\t" FILENAME ":" FNR "\t" comment_after(rest) }
    FNR == 1 { prev = "" }
    {
      s = $0
      while (match(s, call "[0-9]+")) {
        c = substr(s, RSTART, RLENGTH)
        s = substr(s, RSTART + RLENGTH)
        match(c, /^alert_[A-Za-z]+/); fn = substr(c, RSTART, RLENGTH)
        match(c, /[0-9]+$/)
        site(fn, substr(c, RSTART) + 0, s)
      }
      # a call broken after its opening parenthesis
      if (match(prev, call "$") && match($0, /^[ \t]*[0-9]+/)) {
        n = substr($0, RSTART, RLENGTH) + 0
        rest = substr($0, RSTART + RLENGTH)
        match(prev, call "$"); c = substr(prev, RSTART)
        match(c, /^alert_[A-Za-z]+/)
        site(substr(c, RSTART, RLENGTH), n, rest)
      }
      prev = $0
    }'
}

# kinds_and_texts FILE: "number<TAB>type<TAB>text" of every entry.
kinds_and_texts() {
  awk -F'\t' '!/^#/ && $1 ~ /^[0-9]+$/ { print ($1 + 0) "\t" $2 "\t" substr($0, length($1) + length($2) + 3) }' "$1"
}

# call_faults CATALOGUE SITES: one line per fatal call of a number whose kind
# is not F, and per cited text that is not the catalogue's.
call_faults() {
  awk -F'\t' '
    NR == FNR { kind[$1] = $2; text[$1] = $3; next }
    ($2 == "alert_fatal" || $2 == "alert_vfatal") && ($1 in kind) && kind[$1] != "F" {
      print "  " $3 ": " $2 "(" $1 ") but message " $1 " is of kind " kind[$1] " in the catalogue"
    }
    $4 == "?" { print "  " $3 ": the text comment after " $1 " does not close on its line"; next }
    $4 != "-" && ($1 in text) && $4 != text[$1] {
      print "  " $3 ": comment after " $1 " says \"" $4 "\", the catalogue says \"" text[$1] "\""
    }' "$1" "$2"
}

# missing_numbers KNOWN RAISED: the raised numbers the catalogue lacks.
missing_numbers() {
  awk -F'\t' 'NR == FNR { k[$1] = 1; next } !($1 in k) { print "  " $1 " raised at " $2 }' "$1" "$2"
}

# --- the checks on planted faults ---------------------------------------
mkdir -p "$work/fx/common"
printf '# comment\n1\tM\ttoo many (%%u)\n141\tF\tcan'"'"'t open %%s\n142\tE\tsay "%%s" \\ there\n296\tF\tout of memory\n' >"$work/good.txt"
cat >"$work/fx/common/planted.cpp" <<'EOF'
void f() {
  alert_raise(141, "input", name);
  alert_setErrorLimit(20);
  alert_setWarningLevel(-3);
  alert_raiseOnce (  296);
  alert_typed(0, "E", "free text");
  n = alert_vraiseOnceNoLine(9001, ap);
  alert_raise(
      9002, "split");
  static const unsigned tab[] = { /* msg */ 1, /* msg */ 9003 };
  alert_warningState(9004, 1);
}
EOF
catalogue_numbers "$work/good.txt" >"$work/good.nums"
raised_numbers "$work/fx" >"$work/fx.raised"
got=$(missing_numbers "$work/good.nums" "$work/fx.raised" | awk '{ print $1 }' | sort -n | tr '\n' ' ')
[ "$got" = "9001 9002 9003 9004 " ] || bad "self-check: planted missing numbers found as '$got', expected '9001 9002 9003 9004 '"
[ -z "$(check_format "$work/good.txt")" ] || bad "self-check: a good catalogue is reported malformed"
cat >"$work/fx/common/sites.cpp" <<'EOF'
void g() {
  alert_raise(142 /* "say \"%s\" \\ there" */, word);
  alert_fatal(296);
  alert_fatal(1 /* "too many (%u)" */, n);
  alert_raise(141 /* "can't open %s file" */, "input", name);
  alert_raise(
      296 /* "out of memory" */);
  alert_raise(296 /* "out of memory */);
  alert_vfatal(
      1, ap);
}
EOF
kinds_and_texts "$work/good.txt" >"$work/good.kinds"
call_sites "$work/fx" >"$work/fx.sites"
got=$(call_faults "$work/good.kinds" "$work/fx.sites" | sed 's/^ *[^:]*:\([0-9]*\):.*/\1/' | sort -n | tr '\n' ' ')
[ "$got" = "4 5 8 10 " ] || bad "self-check: planted call-site faults found on lines '$got', expected '4 5 8 10 '"
printf '1\tM\tok\n1\tE\tdup\n0\tX\tbad kind\n5\tE\t\n6 E blanks\n7\tE\tbad %%q\n\n99999\tE\tbig\n' >"$work/bad.txt"
faults=$(check_format "$work/bad.txt" | wc -l)
[ "$faults" -eq 8 ] || bad "self-check: $faults faults reported for 8 planted format faults"

# --- the real files -----------------------------------------------------
[ -f "$cat" ] || { bad "no catalogue at $cat"; exit 1; }

# 1. Format.
fmt_errors=$(check_format "$cat")
[ -z "$fmt_errors" ] || bad "format faults in dat/en_msgs.txt:
$fmt_errors"

# 2. Numbers raised by the sources.
catalogue_numbers "$cat" >"$work/known"
: >"$work/raised"
dirs=()
for d in common c driver macrox parq aszor stowr dump burnix weavel frontend objfmt; do
  [ -d "$src/$d" ] && dirs+=("$src/$d")
done
[ ${#dirs[@]} -eq 0 ] || raised_numbers "${dirs[@]}" >"$work/raised"
missing=$(missing_numbers "$work/known" "$work/raised")
[ -z "$missing" ] || bad "message numbers raised by the sources but missing from dat/en_msgs.txt:
$missing"

# 4, 5. Fatal calls and the texts cited at call sites.
kinds_and_texts "$cat" >"$work/kinds"
: >"$work/sites"
[ ${#dirs[@]} -eq 0 ] || call_sites "${dirs[@]}" >"$work/sites"
faults=$(call_faults "$work/kinds" "$work/sites")
[ -z "$faults" ] || bad "call sites that disagree with dat/en_msgs.txt:
$faults"

# 3. Embedded and installed copies.
if [ -n "$builddir" ]; then
  gen=$builddir/gen/en_msgs_embed.cpp
  if [ -f "$gen" ]; then
    # the array ends with a terminating 0x00 that is not part of the text
    if ! grep -o '0x[0-9a-fA-F][0-9a-fA-F]' "$gen" | sed '$d' | sed 's/^0x//' | xxd -r -p | cmp -s - "$cat"; then
      bad "the embedded catalogue ($gen) differs from dat/en_msgs.txt"
    fi
  else
    bad "no generated embedded catalogue at $gen"
  fi
fi
if ! cmp -s "$stage/zor/dat/en_msgs.txt" "$cat"; then
  bad "the installed catalogue $stage/zor/dat/en_msgs.txt differs from dat/en_msgs.txt"
fi

[ $fails -eq 0 ] && echo "catalogue_check: $(wc -l <"$work/known") entries; $(wc -l <"$work/raised") raised numbers, all in the catalogue"
finish
