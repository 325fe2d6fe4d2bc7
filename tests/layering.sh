#!/usr/bin/env bash
# Each layer may include only the layers below it:
#   platform         -> (nothing of ours)
#   engine           -> (nothing of ours but platform)
#   plugin/vst       -> (nothing of the engine)
#   gui/toolkit      -> platform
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
check gui/toolkit 'engine/|plugin/|gui/editor/|gui/browser/' 'engine, plug-in, editor or browser headers'
[ $fail -eq 0 ] && echo "layering: ok"
exit $fail
