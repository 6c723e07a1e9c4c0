# Sourced by the benchmarks: paired timing of two commands on a machine that
# others share. The two run one after the other, round after round, so that
# a busy spell slows both; the ratio is the median of the rounds' ratios.
#   paired ROUNDS COMMAND-A... -- COMMAND-B...
# sets med_a and med_b (median milliseconds, 3 decimals) and ratio (2
# decimals). A command may be a shell function; its output is discarded.
# A round whose command fails stops the benchmark.

# now_us: the wall clock in microseconds, without starting a process.
now_us() { local t=${EPOCHREALTIME/./}; echo $((10#$t)); }

# median: the middle of the numbers read, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

paired() {
  local rounds=$1 r s m e a=() b=() ta=() tb=() q=()
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  for ((r = 0; r < rounds; r++)); do
    s=${EPOCHREALTIME/./}
    "${a[@]}" >/dev/null 2>&1 || { echo "paired: ${a[*]} failed" >&2; exit 1; }
    m=${EPOCHREALTIME/./}
    "${b[@]}" >/dev/null 2>&1 || { echo "paired: ${b[*]} failed" >&2; exit 1; }
    e=${EPOCHREALTIME/./}
    ta+=($((10#$m - 10#$s))) tb+=($((10#$e - 10#$m)))
    q+=($((1000000 * (10#$m - 10#$s) / (10#$e - 10#$m))))
  done
  med_a=$(printf '%s\n' "${ta[@]}" | median | awk '{ printf "%.3f", $1 / 1000 }')
  med_b=$(printf '%s\n' "${tb[@]}" | median | awk '{ printf "%.3f", $1 / 1000 }')
  ratio=$(printf '%s\n' "${q[@]}" | median | awk '{ printf "%.2f", $1 / 1000000 }')
}
