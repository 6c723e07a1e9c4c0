#!/usr/bin/env bash
# Dependency prerequisites: the files that macrox lists (both styles) are
# those that gcc -M lists for the same source, as a set.
. "$(dirname "$0")/../lib.sh"
mx=$zorbin/macrox
cd "$fixtures/macrox/diff"
fail=0
gcc -std=c90 -undef -nostdinc -M -Iinc/sys includes.c | tr -d '\\' | tr ' ' '\n' | sed '/^$/d;/:$/d;/^includes\.c$/d' | sort >"$work/want"
"$mx" -Llist -Iinc/sys includes.c "$work/list.d"
sed 's/^ //' "$work/list.d" | sort >"$work/got"
diff -u "$work/want" "$work/got" || { echo "FAIL list style differs from gcc -M"; fail=1; }
"$mx" -Lgcc -Iinc/sys includes.c "$work/includes.d"
head=" $work/includes.d  $work/includes.parq:  includes.c"
case "$(cat "$work/includes.d")" in "$head "*) ;; *) echo "FAIL gcc head: $(cat "$work/includes.d")"; fail=1;; esac
cut -c $((${#head} + 2))- "$work/includes.d" | tr ' ' '\n' | sed '/^$/d' | sort >"$work/got2"
diff -u "$work/want" "$work/got2" || { echo "FAIL gcc style differs from gcc -M"; fail=1; }
[ $fail = 0 ] && echo "prerequisites agree with gcc -M: $(wc -l <"$work/want") files"
exit $fail
