#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole suite. Tests that need a
# display share one Xvfb server started here and stopped afterwards.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh build/asan Debug -DRUTVALE_SANITIZE=ON -DRUTVALE_BENCH=OFF

# Xvfb picks a free display itself and reports it once it accepts clients.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 $xvfb_pid 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "test.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$(head -n 1 "$display_file")
export LIBGL_ALWAYS_SOFTWARE=1
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A test that hangs (a window waiting for input) fails instead of stalling.
ctest --test-dir build/asan --output-on-failure --timeout 300 -j "$(nproc)" "$@"
