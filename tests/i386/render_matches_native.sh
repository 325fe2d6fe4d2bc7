#!/usr/bin/env bash
# The demo groove through the 32-bit bundle (kivhost built for i386, run
# directly or under the given runner) is the same, sample for sample and bit
# for bit, as the 64-bit bundle's render: both as 32-bit float WAVs.
# Usage: render_matches_native.sh KIVHOST64 BUNDLE64 KIVHOST32 BUNDLE32 DEMO [RUNNER]
set -euo pipefail
kivhost64=$1 bundle64=$2 kivhost32=$3 bundle32=$4 demo=$5 runner=${6:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A data folder of its own: the demo content, no effects.
product=$scratch/data/Brennick/RPD/TheKiv
mkdir -p "$product"
printf '%s\n' "$demo/Samples" > "$product/TheKiv.txt"
export HOME=$scratch XDG_DATA_HOME=$scratch/data
render() { # out, command...
  local out=$1; shift
  "$@" --midi "$demo/DemoGroove.mid" --out "$out" --rate 48000 --float \
    --program DemoKit.qrv > "$out.log" 2>&1 || { cat "$out.log"; exit 1; }
}
render "$scratch/x64.wav" "$kivhost64" "$bundle64"
# shellcheck disable=SC2086 # the runner may be empty
render "$scratch/i386.wav" $runner "$kivhost32" "$bundle32"
size=$(stat -c %s "$scratch/x64.wav")
# A render of silence would match too: the groove must be heard.
if [ "$size" -lt 4000000 ]; then
  echo "the 64-bit render is too short ($size bytes)"; exit 1
fi
if ! cmp "$scratch/x64.wav" "$scratch/i386.wav"; then
  echo "the 32-bit render differs from the 64-bit render"
  cmp -l "$scratch/x64.wav" "$scratch/i386.wav" | wc -l
  exit 1
fi
echo "32-bit and 64-bit renders identical ($size bytes)"
