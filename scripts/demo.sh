#!/usr/bin/env bash
# Main job: set up what is needed, build the lynface tool, and detect faces in
# a sample photograph (or in the pictures given as arguments), printing the
# faces and writing annotated copies to build/demo/annotated/.
#
#   scripts/demo.sh                 # the sample photo (astronaut.png)
#   scripts/demo.sh photo.jpg ...   # your own pictures
#   JOBS=8 scripts/demo.sh          # build with 8 jobs (default 4)
#
# The sample is the public-domain NASA portrait of Eileen Collins shipped as
# astronaut.png in Debian's python3-skimage package (scripts/sample_photo.sh
# fetches it once into ~/.cache/lynface/demo/).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build/demo
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DLYNFACE_BUILD_TESTS=OFF -DLYNFACE_BUILD_BENCHMARKS=OFF \
  -DLYNFACE_BUILD_TRAINING=OFF -DLYNFACE_BUILD_JNI=OFF >/dev/null
cmake --build "$build" --target lynface -j"${JOBS:-4}" >/dev/null

pictures=("$@")
if [ ${#pictures[@]} -eq 0 ]; then
  pictures=("$(scripts/sample_photo.sh)")
fi

echo "lynface detect --annotate $build/annotated ${pictures[*]}"
"$build/tools/lynface" detect --annotate "$build/annotated" "${pictures[@]}"
