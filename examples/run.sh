#!/usr/bin/env bash
# The bundled example, run against a staged installation: a staged program
# prints the version banner and the number of messages in the catalogue it
# loads from the installation's data directory.
set -euo pipefail
stage=$1
prog=$stage/zor/bin/qvcall
"$prog" banner
echo "Message catalogue: $("$prog" catalogue)"
echo "Messages: $("$prog" count)"
