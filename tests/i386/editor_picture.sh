#!/usr/bin/env bash
# The 32-bit bundle's editor, opened by the 32-bit kivhost in a window of
# its own on a private Xvfb server (under the runner where the kernel needs
# one), shows the same panel as the 64-bit bundle's editor opened by the
# 64-bit kivhost: both with the demo kit loaded, their pictures compared.
# MODE panel: the whole window, as the GUI tests compare pictures. MODE
# browser: the sample browser's area, pixel for pixel, as the window opens
# (the folders DemoKit and DemoResonators under "Samples") and after a click
# on DemoKit's box opens it (its WAV files): the names a user reads.
# Usage: editor_picture.sh MODE KIVHOST64 BUNDLE64 KIVHOST32 BUNDLE32 DEMO COMPARE OUTDIR [RUNNER]
set -euo pipefail
mode=$1
shift
kivhost64=$1 bundle64=$2 kivhost32=$3 bundle32=$4 demo=$5 compare=$6 outdir=$7 runner=${8:-}
command -v Xvfb > /dev/null || { echo "no Xvfb: skipped"; exit 0; }
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# The server says its display number when it is ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$scratch/display" 2> /dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.1
done
[ -s "$scratch/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n1 "$scratch/display")
product=$scratch/data/Brennick/RPD/TheKiv
mkdir -p "$product"
printf '%s\n' "$demo/Samples" > "$product/TheKiv.txt"
export HOME=$scratch XDG_DATA_HOME=$scratch/data
mkdir -p "$outdir"
# Both editors, the 64-bit one first: NAME [kivhost's editor options].
shots() {
  local name=$1
  shift
  # cairo keeps records per X display past its closing: a sanitizer build of
  # the 64-bit kivhost is not to report them.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$kivhost64" "$bundle64" --program DemoKit.qrv "$@" \
    --screenshot "$outdir/${name}_x64.png" > "$scratch/x64.log" 2>&1 || { cat "$scratch/x64.log"; exit 1; }
  # shellcheck disable=SC2086 # the runner may be empty
  $runner "$kivhost32" "$bundle32" --program DemoKit.qrv "$@" \
    --screenshot "$outdir/${name}_i386.png" > "$scratch/i386.log" 2>&1 || { cat "$scratch/i386.log"; exit 1; }
}
if [ "$mode" = panel ]; then
  shots editor --editor 2
  # shellcheck disable=SC2086
  $runner "$compare" "$outdir/editor_i386.png" "$outdir/editor_x64.png"
  exit 0
fi
# The browser's rows: below the "Samples" heading, left of the pads.
area="0 84 236 350"
# The box beside DemoKit, the second row, clicked after two seconds (the
# 32-bit editor may run under an emulator on a busy machine) with two more
# for it to redraw.
shots browser_closed --editor 4
shots browser_open --editor 4 --click 52,112
status=0
for name in browser_closed browser_open; do
  echo "$name:"
  # shellcheck disable=SC2086
  $runner "$compare" "$outdir/${name}_i386.png" "$outdir/${name}_x64.png" $area || status=1
done
# The click opened the folder: its files show where the window had none.
echo "the click opens DemoKit:"
# shellcheck disable=SC2086
if $runner "$compare" "$outdir/browser_open_x64.png" "$outdir/browser_closed_x64.png" $area; then
  echo "the click changed nothing"
  status=1
fi
exit $status
