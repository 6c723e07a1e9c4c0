#!/usr/bin/env bash
# The bundled example, run against a staged installation.
set -euo pipefail
stage=$1
ls "$stage"
