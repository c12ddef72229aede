#!/usr/bin/env bash
# Builds vorlante and runs it on the example database in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vorlante
cd examples
exec ../build/default/app/vorlante
