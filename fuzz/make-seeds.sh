#!/usr/bin/env bash
# Writes the fuzzers' seed inputs into tests/data/fuzz/<target>/ from small storage files that the
# build's own programs save. Needs a build with -DJOV_BENCH=ON:
#   bash fuzz/make-seeds.sh [BUILD]        (BUILD defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
export JOV_TEST_TMP="$build/test-tmp"
isolated="$PWD/tests/support/isolated.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name, file count, file size: one entry with a single item, and several with items that deflate.
while read -r name count size; do
  "$isolated" "$build/bin/container_bench" gen "$work/$name" "$count" "$size"
  "$isolated" "$build/bin/container_bench" save "$work/$name" "$work/$name.wfd"
  "$isolated" "$build/bin/make_fuzz_seeds" "$work/$name.wfd" "seed-$name" "$PWD/tests/data/fuzz"
done <<'LIST'
one-item 1 48
three-items 3 300
LIST
echo "make-seeds: wrote $(find tests/data/fuzz -name 'seed-*' | wc -l) seed files under tests/data/fuzz"
