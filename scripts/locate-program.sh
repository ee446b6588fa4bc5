#!/usr/bin/env bash
# locate-program.sh BUILD_DIR: prints the absolute path of the quillory program built in BUILD_DIR,
# or says what is missing and fails. The one place that knows where the build puts the program:
# run.sh, the desktop-entry installer's caller and the benchmark scripts all ask here, and a test
# of the suite checks the answer against the build's own idea of the program's path.
set -euo pipefail
build="${1:?usage: locate-program.sh BUILD_DIR}"
[[ -d "$build" ]] || { echo "locate-program: no build folder at $build" >&2; exit 1; }
program="$(cd "$build" && pwd)/src/quillory"
if [[ ! -f "$program" || ! -x "$program" ]]; then
    echo "locate-program: $program is not a built program (build the target quillory first)" >&2
    exit 1
fi
printf '%s\n' "$program"
