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
#   plugin           -> all of the above but gui/, which only its editor link
#                       (plugin/EditorLink.cpp) includes: the instrument
#                       makes its editor there; what the audio thread runs
#                       reaches neither gui/ nor the editor link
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
# No function the audio thread runs comes from gui/ or calls into it. The
# engine lies below gui/ (above), and so does every source of plugin/ but
# the editor link's, the instrument's one way to its editor, which only
# the UI thread runs: a plug-in source that includes nothing of gui/ can
# reach gui/ only through another plug-in source, which is held to the same.
ui_only=(plugin/EditorLink.cpp)
plugin_gui=$(grep -rnHE "#[[:space:]]*include[[:space:]]*[\"<]gui/" "$root/plugin" --include='*.h' --include='*.hpp' --include='*.cpp' 2>/dev/null)
for source in "${ui_only[@]}"; do
  plugin_gui=$(grep -v "^$root/$source:" <<<"$plugin_gui")
done
if [ -n "$plugin_gui" ]; then
  echo "layering: of plugin/ only ${ui_only[*]} may include gui/ headers:"
  echo "$plugin_gui"
  fail=1
fi
# The sources that hold what the audio thread runs (the process calls, and
# the parts they call: the editor's hand-off, the host parameters, the
# pads, the display queue, the preview player, the hosted effects) do not
# include the editor link either, directly or through the project's headers
# they include: a call from them into the editor cannot be written.
audio_sources=(plugin/SynthVSTProcess.cpp plugin/EditHandOff.cpp plugin/HostParameterBridge.cpp plugin/PadBank.cpp
               plugin/PadTrigger.cpp plugin/DisplayQueue.cpp plugin/AudioPlayer.cpp plugin/VSTWrapper.cpp
               plugin/PluginLoader.cpp)
# The chain of includes from a source to the first header of ours whose path
# matches the pattern (nothing when none is reached).
reach() { # source, pattern
  local -A from=()
  local queue=("$1") head=0 file include
  from[$1]=
  while [ $head -lt ${#queue[@]} ]; do
    file=${queue[head]}
    head=$((head + 1))
    while IFS= read -r include; do
      [ -n "${from[$include]+x}" ] && continue
      from[$include]=$file
      if [[ $include =~ $2 ]]; then
        local chain=$include
        while [ -n "${from[$include]}" ]; do
          include=${from[$include]}
          chain="$include -> $chain"
        done
        echo "$chain"
        return
      fi
      [ -f "$root/$include" ] && queue+=("$include")
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$root/$file")
  done
}
for source in "${audio_sources[@]}"; do
  if [ ! -f "$root/$source" ]; then
    # A tree of the project names them all (a missing one was renamed, and
    # its new name belongs here).
    if [ -f "$root/CMakeLists.txt" ]; then
      echo "layering: $source, which the audio thread runs, is missing"
      fail=1
    fi
    continue
  fi
  chain=$(reach "$source" '^(gui/|plugin/EditorLink\.h$)')
  if [ -n "$chain" ]; then
    echo "layering: $source (the audio thread runs it) reaches the editor: $chain"
    fail=1
  fi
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
