#!/usr/bin/env bash
# The assembler text that aszor -a writes reads in again as the same program:
# every source that the end-to-end tests of aszor write (here-documents and
# one-line printf sources of the scripts beside this one) that assembles
# without errors on one of the staged devices gives, assembled again with -a
# on that device, the same text. The unit tests check their own sources the
# same way.
set -u
. "$(dirname "$0")/lib.sh"
dat=$QV_STAGE/zor/dat/cfgdata
devices="16w1330 12w640 16w724 16w18320 12w310 12w416 12w621 10w102"

# Every source of a script into src/<script>.<n>.as.
mkdir src
for script in "$here"/*.sh; do
    [ "$(basename "$script")" = round_trip.sh ] && continue
    base=$(basename "$script" .sh)
    awk -v out="src/$base" '
        !inside && match($0, /^cat >[^ ]+\.as <<'\''?[A-Za-z_]+'\''?$/) {
            d = $0; sub(/.*<</, "", d); gsub(/'\''/, "", d)
            inside = 1; file = out "." (++n) ".as"; printf "" >file; next
        }
        inside && $0 == d { inside = 0; close(file); next }
        inside { print >file }
    ' "$script"
    k=100
    while IFS= read -r line; do
        format=$(printf '%s' "$line" | sed -n "s/^printf '\\([^']*\\)' *>[^ ]*\\.as.*/\\1/p")
        [ -n "$format" ] || continue
        # shellcheck disable=SC2059
        printf "$format" >"src/$base.$((k++)).as"
    done <"$script"
done

assemble() {  # device source output
    local cfg=()
    [ -f "$dat/$1.cfgdata" ] && cfg=(--cfgdata="$dat/$1.cfgdata")
    "$as" -mcpu="$1" "${cfg[@]}" -a -O"$3" "$2" >/dev/null 2>&1
}

checked=0
for s in src/*.as; do
    for d in $devices; do
        assemble "$d" "$s" "$s.$d.1" || continue
        cp "$s.$d.1" "$s.$d.1.as"
        if ! assemble "$d" "$s.$d.1.as" "$s.$d.2"; then
            bad "$s on $d: its -a text does not assemble"
        elif ! cmp -s "$s.$d.1" "$s.$d.2"; then
            bad "$s on $d: its -a text does not read back as itself"
            diff "$s.$d.1" "$s.$d.2"
        fi
        checked=$((checked + 1))
        break
    done
done
# the sources above are many; finding only a few means the extraction broke
echo "$checked sources read back as themselves"
[ "$checked" -ge 20 ] || bad "only $checked sources were checked"
finish
