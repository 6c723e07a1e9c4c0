#!/usr/bin/env bash
# The bundled example, built against a staged installation: the program of
# examples/counter for the mid-range device 16W724 (a main loop, a pattern
# table, a delay and the configuration word, one module each) is assembled,
# linked and converted into an Intel HEX image by zorc, which then prints
# its memory summary; srec_info reads the image back.
# usage: run.sh STAGE [WORK-DIRECTORY]   (default: a new one under /tmp)
set -euo pipefail
stage=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=${2:-$(mktemp -d /tmp/qvt-example.XXXXXX)}
mkdir -p "$work"
cd "$work"
cp "$here"/counter/*.as "$here"/counter/*.h .
"$stage/zor/bin/zorc" -Q -P --chip=16w724 --runtime=default,+no_startup -Mcounter.map -Ocounter.hex \
  main.as table.as delay.as config.as
echo "Image: $work/counter.hex"
srec_info counter.hex -intel
