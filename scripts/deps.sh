#!/usr/bin/env bash
# Installs the Debian packages listed in the given lists when any is missing.
# Usage: scripts/deps.sh build|test ...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
want=()
for group in "$@"; do
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    want+=("$pkg")
  done < "$here/packages-$group.txt"
done
# What the installed packages provide counts as installed (a nodejs that
# carries its own npm provides npm, and conflicts with Debian's).
provided=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
  awk -F'|' '$1 ~ /^ii/ {n = split($2, p, ","); for (i = 1; i <= n; i++) {sub(/\(.*/, "", p[i]); gsub(/ /, "", p[i]); print p[i]}}' |
  tr '\n' ' ') "
missing=()
for pkg in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" || "$provided" == *" $pkg "* ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "installing: ${missing[*]}" >&2
if [[ $(id -u) -eq 0 ]]; then as_root=(); else as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
