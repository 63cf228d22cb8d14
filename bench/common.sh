# Sourced by the bench scripts: from the project's root, builds an optimised kdtool in
# build-bench (Release, no sanitizers, KD_JOBS jobs) and makes a temporary work folder that is
# removed on exit. Sets: kdtool (its absolute path), work.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKD_BUILD_TESTS=OFF -DKD_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "${KD_JOBS:-2}" --target kdtool >/dev/null
kdtool=$PWD/build-bench/bin/kdtool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
