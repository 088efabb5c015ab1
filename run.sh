#!/usr/bin/env bash
# Installs what is missing, builds the game and its data set, and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh build/release Release -DRUTVALE_TESTS=OFF -DRUTVALE_BENCH=OFF
exec build/release/game/rutvale "$@"
