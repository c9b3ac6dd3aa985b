#!/bin/sh
# Effects demo: draws the sample face and mask frames, packs them and runs
# the effect commands. Usage: scripts/effects_demo.sh [BUILD_DIR] [OUT_DIR]
set -eu
build=${1:-build/release}
out=${2:-/tmp/lynface_effects_demo}
tool=$build/tools/lynface
eyes="--eyes 130,100,190,100"
"$tool" effects-demo "$out"
"$tool" mask-pack "$out/p.conf" --format 512 --desc "$out/masks.txt"
"$tool" mask "$out/face.png" "$out/glasses.png" --package "$out/p.conf" --mask 0 $eyes
"$tool" mask "$out/face.png" "$out/blink.png" --package "$out/p.conf" --mask 1 --frames 7 --rate 5 $eyes
"$tool" beautify "$out/face.png" "$out/beauty.png" --level 5 $eyes
"$tool" warp "$out/face.png" "$out/warp_eyes.png" --part eyes --strength 80 $eyes
"$tool" warp "$out/face.png" "$out/warp_face.png" --part face --strength -60 --face 75,20,170,210
echo "pictures in $out"
