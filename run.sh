#!/usr/bin/env bash
# Installs what is missing, builds the game and its data set, and starts it.
set -euo pipefail
cd "$(dirname "$0")"
# The set-up's progress goes to standard error: standard output is the
# program's alone ("--record-video" writes its frames there).
scripts/setup.sh build/release Release -DRUTVALE_TESTS=OFF -DRUTVALE_BENCH=OFF >&2
exec build/release/game/rutvale "$@"
