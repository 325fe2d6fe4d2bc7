#!/usr/bin/env bash
# Each layer may include only the layers below it. The top folders, lowest
# first (a folder holding C++ sources that has no place here fails):
#   platform         -> (nothing of ours)
#   engine           -> platform; inside it, each folder includes only the
#                       folders below it in this order: core < io < effects
#                       < modulation < dsp < model < midi < synth < sampler
#                       < resonator < control
#   plugin/vst       -> the VST 2.4 interface and base classes: nothing of
#                       the engine
#   resources        -> the artwork's table and its painter
#   gui/toolkit      -> platform (X11 headers only in the window layers,
#                       gui/toolkit/x11/ and gui/toolkit/xcb/; XCB only in
#                       xcb/); nothing of the engine
#   gui/browser      -> the toolkit; nothing of the engine or the VST base
#   gui/editor       -> all of the above; the instrument only through its
#                       own interface (gui/editor/EditorHost.h)
#   plugin           -> all of the above (the instrument makes its editor),
#                       but what the audio thread runs includes nothing of
#                       gui/
#   tools            -> all of the above
#   bench            -> all of the above
# The tests (tests/) may include anything.
set -u
root=${1:-.}
fail=0
check() { # folder, forbidden include prefix regex, description
  local hits
  hits=$(grep -rnHE "#[[:space:]]*include[[:space:]]*[\"<]($2)" "$root/$1" --include='*.h' --include='*.hpp' --include='*.cpp' 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "layering: $1 must not include $3:"
    echo "$hits"
    fail=1
  fi
}
# The top folders as layers, lowest first. "plugin" is the plug-in without
# its VST base (plugin/vst), which lies far below it.
top_layers=(platform engine plugin/vst resources gui/toolkit gui/browser gui/editor plugin tools bench)
include_prefix() {
  if [ "$1" = plugin ]; then
    echo 'plugin/([^v]|v[^s]|vs[^t]|vst[^/])'
  else
    echo "$1/"
  fi
}
for ((i = 0; i < ${#top_layers[@]}; ++i)); do
  above=("${top_layers[@]:i+1}")
  [ ${#above[@]} -eq 0 ] && continue
  pattern=
  for layer in "${above[@]}"; do pattern+="$(include_prefix "$layer")|"; done
  check "${top_layers[i]}" "${pattern%|}" "the folders above it (${above[*]})"
done
has_sources() { [ -n "$(find "$1" \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -print -quit 2>/dev/null)" ]; }
for dir in "$root"/*/ "$root"/gui/*/; do
  [ -d "$dir" ] || continue
  name=${dir#"$root"/}
  name=${name%/}
  case " platform engine plugin resources gui gui/toolkit gui/browser gui/editor tools bench tests " in
  *" $name "*) continue ;;
  esac
  # Build folders (a CMake cache in them or one below) hold generated code.
  [ -n "$(find "$dir" -maxdepth 2 -name CMakeCache.txt -print -quit 2>/dev/null)" ] && continue
  if has_sources "$dir"; then
    echo "layering: $name has no place in the top folders' layer order"
    fail=1
  fi
done
check engine 'X11/|cairo' 'X11 or cairo headers'
check plugin/vst 'engine/|platform/' 'engine or platform headers'
# The engine's folders as layers, lowest first.
engine_layers=(core io effects modulation dsp model midi synth sampler resonator control)
for ((i = 0; i < ${#engine_layers[@]}; ++i)); do
  above=("${engine_layers[@]:i+1}")
  [ ${#above[@]} -eq 0 ] && continue
  pattern=$(printf 'engine/%s/|' "${above[@]}")
  check "engine/${engine_layers[i]}" "${pattern%|}" "the engine layers above it (${above[*]})"
done
for dir in "$root"/engine/*/; do
  [ -d "$dir" ] || continue
  name=$(basename "$dir")
  if [[ " ${engine_layers[*]} " != *" $name "* ]]; then
    echo "layering: engine/$name has no place in the engine's layer order"
    fail=1
  fi
done
check gui/toolkit 'engine/|plugin/|gui/editor/|gui/browser/' 'engine, plug-in, editor or browser headers'
# No function the audio thread runs comes from gui/: the engine lies below
# it, and so do the plug-in's sources that hold the process calls and what
# they call (the editor's hand-off, the host parameters, the pads, the
# preview player, the hosted effects).
audio_sources=(plugin/SynthVST.cpp plugin/SynthVSTHandOff.cpp plugin/SynthVSTParameters.cpp plugin/SynthVSTPads.cpp
               plugin/PadTrigger.cpp plugin/AudioPlayer.cpp plugin/VSTWrapper.cpp plugin/PluginLoader.cpp)
for source in "${audio_sources[@]}"; do
  [ -f "$root/$source" ] && check "$source" 'gui/' 'gui/ headers (the audio thread runs its functions)'
done
# The browser reaches the editor and the preview player through its own interfaces.
check gui/browser 'engine/|plugin/|gui/editor/' 'engine, plug-in or editor headers'
# X11 headers only in the window layers (gui/toolkit/x11/, and the XCB
# layer's gui/toolkit/xcb/, which takes the protocol's key and cursor
# names) and their tests; XCB headers only in gui/toolkit/xcb/.
x11hits=$(grep -rnHE "#[[:space:]]*include[[:space:]]*[\"<](X11/|cairo-xlib)" "$root/gui" "$root/engine" "$root/plugin" \
  --include='*.h' --include='*.hpp' --include='*.cpp' 2>/dev/null | grep -v -e "^$root/gui/toolkit/x11/" -e "^$root/gui/toolkit/xcb/")
if [ -n "$x11hits" ]; then
  echo "layering: X11 headers belong in gui/toolkit/x11/ and gui/toolkit/xcb/ only:"
  echo "$x11hits"
  fail=1
fi
xcbhits=$(grep -rnHE "#[[:space:]]*include[[:space:]]*[\"<](xcb/|cairo-xcb|xkbcommon/)" "$root/gui" "$root/engine" "$root/plugin" \
  --include='*.h' --include='*.hpp' --include='*.cpp' 2>/dev/null | grep -v "^$root/gui/toolkit/xcb/")
if [ -n "$xcbhits" ]; then
  echo "layering: XCB headers belong in gui/toolkit/xcb/ only:"
  echo "$xcbhits"
  fail=1
fi
[ $fail -eq 0 ] && echo "layering: ok"
exit $fail
