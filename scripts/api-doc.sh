#!/bin/sh
# Writes docs/api.md, the script API reference, from the built host's own
# listing; with --check, writes it to OUT instead and fails when docs/api.md
# differs from it (it is out of date: run this script without --check).
#   scripts/api-doc.sh [GAMEHOST]
#   scripts/api-doc.sh --check GAMEHOST OUT
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--check" ]; then
  "$2" --api-doc "$3"
  if ! cmp -s "$3" "$root/docs/api.md"; then
    diff -u "$root/docs/api.md" "$3" | head -40 || true
    echo "docs/api.md is out of date: run scripts/api-doc.sh" >&2
    exit 1
  fi
  exit 0
fi
"${1:-$root/build/normal/src/host/gamehost}" --api-doc "$root/docs/api.md"
