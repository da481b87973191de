#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test headless; at the end, the ten slowest entries.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export QTEST_FUNCTION_TIMEOUT=120000
# Most suites wait on timers, devices and servers rather than the processor: run several at once.
jobs=${WEIGHT_TEST_JOBS:-$(( $(nproc) * 2 ))}
log=build/ctest-output.log
set +e
ctest --test-dir build --output-on-failure --timeout 600 -j "$jobs" | tee "$log"
status=${PIPESTATUS[0]}
set -e
echo
echo "The ten slowest entries:"
sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) \.+.* ([0-9.]+) sec$/\2 s\t\1/p' "$log" | sort -rn | head -10
exit "$status"
