#!/usr/bin/env bash
# Checks the provenance notes of the trained tables against the shipped
# files: every note tables/NAME.md names the sha256 of its own table
# ("- sha256: `HEX`") and of each table it was trained with
# ("- input: `FILE` sha256 `HEX`"); each must equal the file in tables/.
# A table retrained without its dependents (training/retrain.sh retrains
# them in order) fails here.
#   scripts/check_tables.sh [TABLES_DIR]
set -euo pipefail
dir=${1:-$(dirname "$0")/../tables}
fail=0
checked=0
for note in "$dir"/*.md; do
  name=$(basename "$note" .md)
  [ -f "$dir/$name.bin" ] || continue
  own=$(sed -n 's/^- sha256: `\([0-9a-f]\{64\}\)`.*/\1/p' "$note" | head -n1)
  if [ -z "$own" ]; then
    echo "$note: no '- sha256: \`...\`' line for $name.bin"
    fail=1
  elif [ "$own" != "$(sha256sum "$dir/$name.bin" | cut -d' ' -f1)" ]; then
    echo "$note: recorded sha256 of $name.bin differs from the file"
    fail=1
  fi
  checked=$((checked + 1))
  while read -r file hex; do
    if [ ! -f "$dir/$file" ]; then
      echo "$note: input $file is not in $dir"
      fail=1
    elif [ "$hex" != "$(sha256sum "$dir/$file" | cut -d' ' -f1)" ]; then
      echo "$note: trained with $file of sha256 $hex, but the shipped $file differs: retrain $name (training/retrain.sh)"
      fail=1
    fi
  done < <(sed -n 's/^- input: `\([^`]*\)` sha256 `\([0-9a-f]\{64\}\)`.*/\1 \2/p' "$note")
done
[ "$fail" = 0 ] && echo "provenance of $checked tables matches the shipped files"
exit $fail
