#!/usr/bin/env bash
# Retrains trained tables and, in order, every table trained with them:
#
#   training/retrain.sh [--build DIR] [--threads N] [--dry-run] TABLE...
#
# TABLE is a table name of tables/ without its extension (fd_face_cascade,
# ed_eye_cascade, bd_closed_eye, fer_nn_weights, md_mouth_cascade). The chain (a table, then
# the tables whose training reads it):
#
#   fd_face_cascade -> ed_eye_cascade   (trained on the face cascade's boxes)
#   fd_face_cascade, ed_eye_cascade -> bd_closed_eye, fer_nn_weights,
#                                       md_mouth_cascade (with
#                                       mpd_corner_cascade, one command)
#                                       (cut around the faces and eyes the
#                                        two detectors find)
#
# Each table is written into tables/ by the command of its provenance note
# (tables/NAME.md, the lines between "retrain: begin" and "retrain: end"),
# run from the repository root with BUILD set to the build folder; the
# trainers read the tables they depend on from tables/ (not from the
# compiled-in copy), so no rebuild is needed between the steps. After each
# table its note's "sha256:" line and its "input:" lines (the tables it was
# just trained with) are brought up to date; scripts/check_tables.sh (run by CTest)
# compares those lines with the files. The figures of the notes are not
# rewritten: measure them again (docs/training.md) after a retraining.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
threads=4
dry=0
want=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --dry-run) dry=1; shift ;;
    -h|--help) sed -n '2,26p' "$0"; exit 0 ;;
    -*) echo "retrain.sh: unknown option $1" >&2; exit 2 ;;
    *) want+=("$1"); shift ;;
  esac
done
[ ${#want[@]} -gt 0 ] || { echo "usage: training/retrain.sh [--build DIR] [--threads N] [--dry-run] TABLE..." >&2; exit 2; }

# Every table in training order, and the tables each one is trained with.
order=(fd_face_cascade ed_eye_cascade bd_closed_eye fer_nn_weights md_mouth_cascade)
declare -A inputs=([fd_face_cascade]="" [ed_eye_cascade]="fd_face_cascade"
                   [bd_closed_eye]="fd_face_cascade ed_eye_cascade"
                   [fer_nn_weights]="fd_face_cascade ed_eye_cascade"
                   [md_mouth_cascade]="fd_face_cascade ed_eye_cascade")
# Tables written by another table's command (their notes keep a sha256 line).
declare -A also=([md_mouth_cascade]="mpd_corner_cascade")

# The asked tables and everything downstream of them, in training order.
declare -A pick=()
for t in "${want[@]}"; do
  [ -n "${inputs[$t]+x}" ] || { echo "retrain.sh: no table $t (known: ${order[*]})" >&2; exit 2; }
  pick[$t]=1
done
for t in "${order[@]}"; do
  for i in ${inputs[$t]}; do [ -n "${pick[$i]:-}" ] && pick[$t]=1; done
done

sha() { sha256sum "$1" | cut -d' ' -f1; }

for t in "${order[@]}"; do
  [ -n "${pick[$t]:-}" ] || continue
  note=tables/$t.md
  cmd=$(sed -n '/retrain: begin/,/retrain: end/p' "$note" | sed '1d;$d' | sed 's/^ *//' | tr '\n' ' ')
  [ -n "$cmd" ] || { echo "retrain.sh: $note has no retrain block" >&2; exit 1; }
  cmd=${cmd//@THREADS@/$threads}
  echo "== $t: $cmd"
  [ "$dry" = 1 ] && continue
  BUILD=$build bash -c "set -e; BUILD=$build; $cmd"
  new=$(sha "tables/$t.bin")
  echo "== $t: sha256 $new"
  # This table's own line and the lines of the tables it was trained with,
  # as they are now (a dependent's note changes only once it is retrained).
  sed -i "s/^- sha256: \`[0-9a-f]*\`/- sha256: \`$new\`/" "$note"
  for i in ${inputs[$t]}; do
    sed -i "s/^- input: \`$i.bin\` sha256 \`[0-9a-f]*\`/- input: \`$i.bin\` sha256 \`$(sha "tables/$i.bin")\`/" "$note"
  done
  for x in ${also[$t]:-}; do
    sed -i "s/^- sha256: \`[0-9a-f]*\`/- sha256: \`$(sha "tables/$x.bin")\`/" "tables/$x.md"
  done
done
[ "$dry" = 1 ] || bash scripts/check_tables.sh
