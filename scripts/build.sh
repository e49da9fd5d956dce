#!/usr/bin/env bash
# Builds the page, the scenario demo media (when missing) and the host: <build-dir>/ombrevo,
# with the scenario media installed beside it.
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true

npm run --silent build
node scripts/make-scenario-media.mjs

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir"

# Install the scenario media beside the executable (first locator candidate). Hard links, not
# symbolic ones: the local-file scope is checked on canonical paths, which must stay inside
# the executable's folder.
if [[ -d public/assets/scenarios ]]; then
  rm -rf "$build_dir/public"
  mkdir -p "$build_dir/public/assets"
  for d in scenarios scenario-thumbs; do
    [[ -d public/assets/$d ]] && { cp -al "public/assets/$d" "$build_dir/public/assets/" 2>/dev/null ||
      cp -a "public/assets/$d" "$build_dir/public/assets/"; }
  done
fi
