#!/usr/bin/env bash
# Builds vorlante and runs every test. Usage: scripts/test.sh [default|asan]
# (default: the normal build; asan: the AddressSanitizer + UBSan build).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
