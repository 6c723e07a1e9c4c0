#!/usr/bin/env bash
# zorc18 --chipinfohtml: every device page is well-formed HTML for xmllint's
# parser, and the pages of vectored-interrupt devices carry their interrupt
# table (one row per IRQ number up to the highest) while the others have none.
. "$(dirname "$0")/../lib.sh"
driver_bin=${1:?path of the built zorc18}
cp -r "$(dirname "$stage")" "$work/inst"
bin=$(echo "$work"/inst/v*/zor/bin)
cp "$driver_bin" "$bin/zorc18"
unset QVT_OPTIONS OBC_ERR_FORMAT OBC_WARN_FORMAT OBC_MSG_FORMAT
mkdir "$work/pages" && cd "$work/pages" || exit 1
expect_status 0 "$bin/zorc18" --chipinfohtml
for p in chipinfo.html chips/*.html; do
  check "$p: xmllint" "" "$(xmllint --html --noout "$p" 2>&1 || echo "status $?")"
done
for chip in 18w5640 18w5680; do
  check "$chip: interrupt table" 1 "$(grep -c '<h2 class="">Interrupt Sources</h2>' "chips/$chip.html")"
  check "$chip: TMR0 row" 1 "$(grep -c '<td>IRQ_TMR0</td>' "chips/$chip.html")"
done
# The highest source of 18W5680 is number 71: rows 0 to 71, header first.
check "18w5680: table rows" 73 "$(sed -n '/Interrupt Sources/,$p' chips/18w5680.html | grep -c '^<tr>')"
for chip in 18w2410 18w4622 18w87j5; do
  check "$chip: no interrupt table" 0 "$(grep -c 'Interrupt Sources' "chips/$chip.html")"
done
finish
