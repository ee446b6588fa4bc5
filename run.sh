#!/usr/bin/env bash
# Installs what is missing, builds Quillory and starts it on the current X display.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/install-deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLORY_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quillory
exec ./scripts/start-program.sh "$build" "$@"
