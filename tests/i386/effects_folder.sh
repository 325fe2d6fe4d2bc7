#!/usr/bin/env bash
# The 32-bit bundle takes its hosted effects from Effects/<Slot>.vst (the
# 64-bit bundle's Effects/x64/ holds effects it could not load): a 32-bit test
# effect in Effects/Delay.vst is opened and switched on for the render, one in
# Effects/x64/Reverb.vst is never touched.
# Usage: effects_folder.sh KIVHOST32 BUNDLE32 TESTFX32 DEMO [RUNNER]
set -euo pipefail
kivhost32=$1 bundle32=$2 testfx=$3 demo=$4 runner=${5:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
product=$scratch/data/Brennick/RPD/TheKiv
mkdir -p "$product/Effects/x64"
printf '%s\n' "$demo/Samples" > "$product/TheKiv.txt"
ln -s "$testfx" "$product/Effects/Delay.vst"
ln -s "$testfx" "$product/Effects/x64/Reverb.vst"
export HOME=$scratch XDG_DATA_HOME=$scratch/data KIV_TESTFX_LOG=$scratch/fx.log
# A short piece of the groove is enough to be processed.
# shellcheck disable=SC2086 # the runner may be empty
$runner "$kivhost32" "$bundle32" --midi "$demo/DemoGroove.mid" --out "$scratch/out.wav" \
  --rate 48000 --tail 0 --program DemoKit.qrv > "$scratch/host.log" 2>&1 ||
  { cat "$scratch/host.log"; exit 1; }
[ -f "$scratch/fx.log" ] || { echo "no effect was loaded from Effects/Delay.vst"; exit 1; }
opened=$(grep -c '^entry' "$scratch/fx.log" || true)
if [ "$opened" != 1 ]; then
  echo "the test effect was entered $opened times (once expected: Delay only)"
  cat "$scratch/fx.log"; exit 1
fi
grep -q '^mainsChanged 1' "$scratch/fx.log" ||
  { echo "the effect was never switched on"; cat "$scratch/fx.log"; exit 1; }
echo "Effects/Delay.vst loaded and switched on; Effects/x64/ left alone"
