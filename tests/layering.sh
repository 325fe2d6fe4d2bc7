#!/usr/bin/env bash
# Each layer may include only the layers below it:
#   platform         -> (nothing of ours)
#   engine           -> (nothing of ours but platform); inside it, each folder
#                       includes only the folders below it in this order:
#                       core < io < effects < modulation < dsp < model < midi
#                       < synth < sampler < resonator
#   plugin/vst       -> (nothing of the engine)
#   gui/toolkit      -> platform (X11 headers only in gui/toolkit/x11/)
#   plugin, gui/editor, gui/browser -> anything but each other's internals
set -u
root=${1:-.}
fail=0
check() { # folder, forbidden include prefix regex, description
  local hits
  hits=$(grep -rnE "#[[:space:]]*include[[:space:]]*[\"<]($2)" "$root/$1" --include='*.h' --include='*.hpp' --include='*.cpp' 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "layering: $1 must not include $3:"
    echo "$hits"
    fail=1
  fi
}
check platform 'engine/|plugin/|gui/' 'engine, plug-in or GUI headers'
check engine 'plugin/|gui/|X11/|cairo' 'plug-in, GUI or X11 headers'
check plugin/vst 'engine/' 'engine headers'
# The engine's folders as layers, lowest first.
engine_layers=(core io effects modulation dsp model midi synth sampler resonator)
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
# The browser reaches the editor and the preview player through its own interfaces.
check gui/browser 'engine/|plugin/|gui/editor/' 'engine, plug-in or editor headers'
# X11 headers only in the window layer (gui/toolkit/x11/) and its tests.
x11hits=$(grep -rnE "#[[:space:]]*include[[:space:]]*[\"<](X11/|cairo-xlib)" "$root/gui" "$root/engine" "$root/plugin" \
  --include='*.h' --include='*.hpp' --include='*.cpp' 2>/dev/null | grep -v "^$root/gui/toolkit/x11/")
if [ -n "$x11hits" ]; then
  echo "layering: X11 headers belong in gui/toolkit/x11/ only:"
  echo "$x11hits"
  fail=1
fi
[ $fail -eq 0 ] && echo "layering: ok"
exit $fail
