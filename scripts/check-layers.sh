#!/usr/bin/env bash
# check-layers.sh [SRC_DIR]: lists every #include in src/ that runs up the layers.
# The layers, top to bottom: app, managers, views, coordinators, platform, models, common.
# A file may include its own layer and those below it; besides, managers never include views.
# ports holds the interfaces through which the pages reach the managers: both include it, so it
# sits beside coordinators, below views and managers.
# Two folders outside that list sit where their users put them: update (used only by app) beside
# managers, state (used by app and coordinators, built on common) beside models. The Whisper
# engine (src/whisper) is a library of its own and may be included from anywhere.
# Prints "file -> included header" per offence; exits 1 when there is any, 0 when the layering holds.
set -euo pipefail
src="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../src" && pwd)}"
cd "$src"

grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/' --include='*.h' --include='*.cpp' \
    app managers update views coordinators ports platform models state common |
    sort |
    awk '
    BEGIN {
        rank["app"] = 7; rank["managers"] = 6; rank["update"] = 6; rank["views"] = 5
        rank["coordinators"] = 4; rank["ports"] = 4; rank["platform"] = 3
        rank["models"] = 2; rank["state"] = 2; rank["common"] = 1
    }
    {
        file = $0; sub(/:.*/, "", file)
        header = $0; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
        from = file; sub(/\/.*/, "", from)
        to = header; sub(/\/.*/, "", to)
        if (!(to in rank)) next
        if (rank[to] > rank[from] || (from == "managers" && to == "views")) {
            print file " -> " header
            offences++
        }
    }
    END {
        if (offences > 0) {
            print offences " include(s) run up the layers" > "/dev/stderr"
            exit 1
        }
    }'
