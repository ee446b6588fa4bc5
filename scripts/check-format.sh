#!/usr/bin/env bash
# check-format.sh [--fix] [ROOT]: checks every C++ file under src/ and tests/ against the
# repository's .clang-format and lists the files that differ; with --fix, formats them in place.
# In a git checkout the files are the tracked ones plus new ones not yet added (ignored files,
# such as build directories, are left out); elsewhere every *.h and *.cpp below the two folders.
# The verdict needs clang-format 14: another major version formats some code differently, so
# without 14 the check is skipped rather than failed.
# Exits 0 when every file matches (or after --fix), 1 when some file differs or clang-format
# fails, 77 (the suite's "skipped") when clang-format 14 is missing.
set -euo pipefail

fix=0
if [[ "${1:-}" == "--fix" ]]; then
  fix=1
  shift
fi
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

clang_format=""
for candidate in "${CLANG_FORMAT:-}" clang-format-14 clang-format; do
  [[ -n "$candidate" ]] && command -v "$candidate" >/dev/null || continue
  if [[ "$("$candidate" --version)" =~ version\ 14\. ]]; then
    clang_format="$candidate"
    break
  fi
done
if [[ -z "$clang_format" ]]; then
  echo "check-format: clang-format 14 not found (scripts/install-deps.sh installs it);" \
    "the format check is skipped"
  ((fix)) && exit 1
  exit 77
fi

files=()
if [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$(pwd -P)" ]]; then
  while IFS= read -r -d '' file; do
    # A tracked file deleted in the work tree is still listed until the deletion is staged.
    [[ -f "$file" ]] && files+=("$file")
  done < <(git ls-files -z --cached --others --exclude-standard -- \
    'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp')
else
  while IFS= read -r -d '' file; do
    files+=("$file")
  done < <(find src tests -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
fi
if ((${#files[@]} == 0)); then
  echo "check-format: no C++ files found under $root/src and $root/tests" >&2
  exit 1
fi

if ((fix)); then
  printf '%s\0' "${files[@]}" | xargs -0 "$clang_format" -i
  exit 0
fi

# One diagnostic per file is enough to name it; clang-format goes on to the next file after one.
status=0
output="$(printf '%s\0' "${files[@]}" |
  xargs -0 "$clang_format" --dry-run -Werror --ferror-limit=1 2>&1)" || status=$?
if ((status == 0)); then
  echo "check-format: ${#files[@]} files match .clang-format"
  exit 0
fi
offenders="$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$output" | cut -d: -f1 | sort -u || true)"
if [[ -z "$offenders" ]]; then
  # clang-format failed for another reason (say, an unreadable .clang-format): show why.
  echo "$output" >&2
  exit 1
fi
echo "check-format: these files differ from .clang-format:"
sed 's/^/  /' <<<"$offenders"
echo "Format them with: cmake --build BUILD_DIR --target format (or scripts/check-format.sh --fix)"
exit 1
