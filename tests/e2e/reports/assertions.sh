#!/usr/bin/env bash
# The trace facility's assertion checks in a whole build by zorc: the CMF
# file of each link is read past its first line unless --qvdebug=assert
# asks, and then a file that does not begin "%CMF" is reported with the
# mode's number (warning 1501: the build goes on; error 1502: it fails).
# One --qvdebug option is not reported as an extra one.
set -u
. "$(dirname "$0")/../lib.sh"
export QV_STANDIN_LOG=$work/standin.log
unset QV_STANDIN_STATUS QV_STANDIN_ONLY QV_STANDIN_SCENARIO QV_STANDIN_SIGNAL QV_STANDIN_STDERR
unset OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT QVT_OPTIONS
cd "$work" || exit 1
cp "$srcdir"/examples/counter/*.as "$srcdir"/examples/counter/*.h .
build() {
  rm -f counter.hex
  "$zorbin/zorc" -Q -P --chip=16w724 --runtime=default,+no_startup -Mcounter.map -Ocounter.hex "$@" \
    main.as table.as delay.as config.as >out.txt 2>&1
  rc=$?
}
failures() { grep -o '([0-9]*) assertion failure: magic == "%CMF" ([^)]*)' out.txt | sed 's/(\([0-9]*\)).*/\1/' | sort | uniq -c | awk '{print $2 " x" $1}'; }

build --qvdebug=assert:warning
check "good file: status" 0 "$rc"
check "good file: no assertion" "" "$(failures)"
check "one --qvdebug option is not extra" 0 "$(grep -c 'Ignoring extra --qvdebug options' out.txt)"

mkdir scenario
sed '1s/.*/CMF?/' counter.cmf > scenario/weldor.cmf
export QV_STANDIN_SCENARIO=$work/scenario
# why, the setting, the reports (number and count; - for none), the status
while read -r why setting want status; do
  if [ "$setting" = - ]; then build; else build "$setting"; fi
  [ "$want" = - ] && want=
  check "$why: status" "$status" "$rc"
  check "$why: reports" "${want//_/ }" "$(failures)"
done <<'ROWS'
no-setting - - 0
ignore --qvdebug=assert:ignore - 0
warning --qvdebug=assert:warning 1501_x1 0
error --qvdebug=assert:error 1502_x1 1
ROWS
build --qvdebug=assert:warning
check "warning: the image is written" yes "$([ -s counter.hex ] && echo yes)"
finish
