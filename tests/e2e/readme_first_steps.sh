#!/usr/bin/env bash
# Runs every command of the README's first-steps session, in order and in one
# shell, as a newcomer would from the top of a built tree, and compares what
# each prints with the lines the README shows under it ("..." in a shown
# line stands for any text). Every command must succeed.
. "$(dirname "$0")/lib.sh"
readme=${QV_SOURCE_DIR:?}/README.md
# What the system does not do is read before the first steps compile C.
sections=$(grep '^## ' "$readme" | tr '\n' '|')
case $sections in
  *'## What the system does not do|'*'## First steps|'*) ;;
  *) fail "the README's limits come after its first steps: $sections" ;;
esac
# the top of a built tree, made of links to this build
mkdir -p "$work/repo/build" "$work/first"
ln -s "${QV_BINARY_DIR:?}/stage" "$work/repo/build/stage"
ln -s "$QV_BINARY_DIR/tests" "$work/repo/build/tests"
ln -s "$QV_SOURCE_DIR/examples" "$work/repo/examples"

# The session: commands ("    $ ") and the lines shown under each.
cmds=() wants=()
in=0 cur=-1
while IFS= read -r line; do
  case $line in
    '<!-- first-steps -->') in=1; continue ;;
    '<!-- /first-steps -->') in=0; continue ;;
  esac
  [ "$in" = 1 ] || continue
  line=${line//\/tmp\/qvt-first/$work/first}
  if [[ $line == '    $ '* ]]; then
    cur=$((cur + 1)); cmds[cur]=${line#    \$ }; wants[cur]=
  elif [[ $line == '    '* ]] && [ "$cur" -ge 0 ]; then
    wants[cur]+=${line#    }$'\n'
  fi
done <"$readme"
[ "${#cmds[@]}" -gt 10 ] || { fail "no first-steps session in the README"; exit 1; }

script=$work/session.sh
: >"$script"
for i in "${!cmds[@]}"; do
  printf '{ %s\n} >%q 2>&1; echo $? >%q\n' "${cmds[i]}" "$work/out.$i" "$work/st.$i" >>"$script"
done
(cd "$work/repo" && bash "$script")

for i in "${!cmds[@]}"; do
  st=$(cat "$work/st.$i" 2>/dev/null || echo "not run")
  [ "$st" = 0 ] || { fail "[${cmds[i]}] status $st: $(head -c 300 "$work/out.$i")"; continue; }
  got=() want=()
  mapfile -t got <"$work/out.$i"
  mapfile -t want < <(printf '%s' "${wants[i]}")
  if [ "${#got[@]}" != "${#want[@]}" ]; then
    fail "[${cmds[i]}] printed ${#got[@]} lines, the README shows ${#want[@]}:"
    printf '  %s\n' "${got[@]}" | head -20
    continue
  fi
  for k in "${!want[@]}"; do
    w=${want[k]}
    if [[ $w == *...* ]]; then
      pat=${w//\*/\\*}; pat=${pat//\?/\\?}; pat=${pat//\[/\\[}; pat=${pat//.../*}
      # shellcheck disable=SC2053
      [[ ${got[k]} == $pat ]] && continue
    elif [ "${got[k]}" = "$w" ]; then
      continue
    fi
    fail "[${cmds[i]}] line $((k + 1)): got [${got[k]}], the README shows [$w]"
  done
done
[ "$fails" = 0 ] && echo "all ${#cmds[@]} README commands ran as shown"
finish
