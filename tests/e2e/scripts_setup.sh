#!/usr/bin/env bash
# The set-up scripts a new user runs first. scripts/example.sh, in a copy of
# the tree whose package, build and example steps are stand-ins: one line
# per stage with the chatter in the log, the example's own output, and on a
# failure the log's last lines and a failed status. scripts/deps.sh, with a
# package manager that only records what it is asked for: --build asks for
# the build's packages alone, the plain form for the tests' as well.
. "$(dirname "$0")/lib.sh"
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/examples"
cp "$srcdir/scripts/example.sh" "$tree/scripts/"
# stub FILE STATUS: a step that prints a lot, records its arguments, ends so.
stub() {
  cat >"$1" <<EOF
#!/usr/bin/env bash
echo "\$*" >"$1.args"
for i in \$(seq 300); do echo "Unpacking package-\$i ..."; done
echo "the last words of $(basename "$1")"
exit $2
EOF
}
stub "$tree/scripts/deps.sh" 0
stub "$tree/scripts/build.sh" 0
printf '#!/usr/bin/env bash\necho "Memory Summary:"\necho "Image: $1/counter.hex"\n' >"$tree/examples/run.sh"

out=$(bash "$tree/scripts/example.sh" 2>&1)
check "example: status" 0 "$?"
check "example: one line per stage, then the example" "Installing the packages the build needs ... done
Building (a few minutes) ... done
Running the example:
Memory Summary:
Image: $tree/build/stage/qvt/v2.32/counter.hex" "$out"
check "example: only the build's packages" "--build" "$(cat "$tree/scripts/deps.sh.args")"
check "example: the chatter is in the log" 600 "$(grep -c '^Unpacking' "$tree/build/setup.log")"

# A failing stage: its name, the log's tail, a failed status, no example.
stub "$tree/scripts/build.sh" 2
out=$(bash "$tree/scripts/example.sh" 2>&1)
check "failed build: status" 1 "$?"
check "failed build: the stage" "Building (a few minutes) ... failed" "$(sed -n 2p <<<"$out")"
check "failed build: the log's tail" "the last words of build.sh" "$(tail -n 1 <<<"$out")"
check "failed build: a short report" 28 "$(wc -l <<<"$out")"
case $out in *"Running the example"*) fail "the example ran after a failed build" ;; *) pass ;; esac

# deps.sh with a package manager that has nothing installed and records
# what it is asked to install.
fake=$work/fake
mkdir -p "$fake"
printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query"
printf '#!/bin/sh\n[ "$1" = install ] && shift 4 && echo "$@" >"%s"\nexit 0\n' "$work/installed" >"$fake/apt-get"
chmod +x "$fake/dpkg-query" "$fake/apt-get"
PATH=$fake:$PATH bash "$srcdir/scripts/deps.sh" --build || fail "deps.sh --build"
build_pkgs=$(tr ' ' '\n' <"$work/installed")
PATH=$fake:$PATH bash "$srcdir/scripts/deps.sh" || fail "deps.sh"
all_pkgs=$(tr ' ' '\n' <"$work/installed")
for p in cmake ninja-build libgtest-dev bison srecord; do
  grep -qx "$p" <<<"$build_pkgs" && pass || fail "--build lacks $p"
done
for p in gcc-12-source clang-16 libclang-rt-16-dev strace; do
  grep -qx "$p" <<<"$build_pkgs" && fail "--build installs the test package $p" || pass
  grep -qx "$p" <<<"$all_pkgs" && pass || fail "the test packages lack $p"
done
check "every build package is also installed for the tests" "" \
  "$(comm -23 <(sort <<<"$build_pkgs") <(sort <<<"$all_pkgs"))"

finish
