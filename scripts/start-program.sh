#!/usr/bin/env bash
# start-program.sh BUILD_DIR [ARGS...]: starts the quillory program built in BUILD_DIR, the way
# run.sh does after building: it finds the program, installs the desktop entry that points at it,
# then runs it in place of this script with ARGS. The suite starts the test build through this
# same script, so a program that this path cannot find or start fails a test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program="$("$here/locate-program.sh" "${1:?usage: start-program.sh BUILD_DIR [ARGS...]}")"
shift
# The desktop's menu (and the autostart entry's icon) find the program from here on.
"$here/install-desktop-entry.sh" "$program"
exec "$program" "$@"
