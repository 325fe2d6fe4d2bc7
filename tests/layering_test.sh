#!/usr/bin/env bash
# The layering check itself: each case is a scratch tree holding one source
# file with one include (or a few, each with its include, for what is
# reached through headers); the check must fail exactly where a layer
# reaches up.
set -u
check=${1:?path of layering.sh}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
# expected result | file | include [| file | include ...]
cases=(
  "fail|engine/midi/MidiParser.cpp|engine/synth/Synth.h"
  "fail|engine/io/QRVFile.h|engine/model/Instrument.h"
  "fail|engine/modulation/Envelope.cpp|engine/synth/Voice.h"
  "fail|engine/dsp/MixerRoute.cpp|engine/synth/SynthEngine.h"
  "fail|engine/synth/SynthEngine.cpp|engine/sampler/SamplerSynth.h"
  "fail|engine/sampler/SamplerVoice.h|engine/resonator/TavelinVoice.h"
  "fail|engine/core/EngineErrors.h|engine/io/Stream.h"
  "fail|engine/extras/Thing.cpp|engine/core/EngineErrors.h"
  "fail|engine/model/Zone.cpp|plugin/SynthVST.h"
  "ok|engine/synth/Synth.h|engine/midi/MidiReceiver.h"
  "ok|engine/resonator/TavelinVoice.h|engine/sampler/SamplerVoice.h"
  "ok|engine/model/Instrument.h|engine/modulation/LFO.h"
  "ok|engine/dsp/MixerRoute.cpp|engine/modulation/FunctionTable.h"
  "ok|engine/sampler/DFDFile.cpp|platform/FileAccess.h"
  "ok|gui/toolkit/xcb/FrameLogic.cpp|X11/keysym.h"
  "ok|gui/toolkit/xcb/XcbWindowLayer.cpp|xcb/xcb.h"
  "fail|gui/toolkit/x11/X11WindowLayer.cpp|xcb/xcb.h"
  "fail|gui/editor/GUIEditor.cpp|xkbcommon/xkbcommon-x11.h"
  "fail|gui/toolkit/CFrame.cpp|X11/Xlib.h"
  "fail|gui/browser/QRVDataBrowserMgr.cpp|engine/model/Zone.h"
  "fail|gui/browser/BrowserPreview.cpp|plugin/AudioPlayer.h"
  "fail|gui/browser/CFileBrowser.cpp|gui/editor/ControlTable.h"
  "ok|gui/browser/CFileBrowser.cpp|gui/toolkit/CScrollView.h"
  "fail|gui/editor/GUIEditorFiles.cpp|plugin/SynthVST.h"
  "fail|gui/editor/SampleDrop.cpp|plugin/PadTrigger.h"
  "ok|gui/editor/AEffGUIEditor.h|plugin/vst/AEffEditor.h"
  "ok|gui/editor/GUIEditor.cpp|resources/ArtworkTable.h"
  "fail|plugin/SynthVSTEditor.cpp|gui/editor/GUIEditor.h"
  "fail|CMakeLists.txt|nothing.h"
  "fail|plugin/SynthVSTHandOff.cpp|gui/editor/EditorEngine.h"
  "fail|plugin/SynthVST.cpp|gui/editor/ErrorHandlerGUI.h"
  "fail|plugin/PadTrigger.cpp|gui/browser/BrowserPreview.h"
  "fail|plugin/SynthVST.h|gui/editor/EditorSeam.h"
  "ok|plugin/EditorLink.cpp|gui/editor/GUIEditor.h"
  "ok|plugin/SynthVSTEngine.cpp|plugin/EditorLink.h"
  "fail|plugin/SynthVSTProcess.cpp|plugin/EditorLink.h"
  "fail|plugin/SynthVSTProcess.cpp|plugin/SynthVST.h|plugin/SynthVST.h|plugin/EditorLink.h"
  "fail|plugin/PadBank.cpp|plugin/PadBank.h|plugin/PadBank.h|plugin/PadTrigger.h|plugin/PadTrigger.h|plugin/EditorLink.h"
  "ok|plugin/SynthVSTProcess.cpp|plugin/SynthVST.h|plugin/SynthVST.h|plugin/EditHandOff.h"
  "ok|engine/control/EngineWrite.cpp|engine/sampler/SamplerZone.h"
  "fail|engine/resonator/TavelinZone.cpp|engine/control/HostParameters.h"
  "fail|gui/toolkit/CKnob.cpp|engine/control/EngineWrite.h"
  "ok|plugin/bundle/KivInstrumentMain.cpp|plugin/SynthVST.h"
  "fail|plugin/SynthVST.cpp|tools/kivhost/OfflineHost.h"
  "ok|tools/kivhost/OfflineHost.cpp|plugin/SynthVST.h"
  "fail|tools/kivhost/main.cpp|bench/bench_support.h"
  "fail|plugin/vst/AudioEffect.cpp|gui/toolkit/CFrame.h"
  "fail|plugin/vst/AudioEffectX.cpp|platform/FileAccess.h"
  "fail|gui/toolkit/CFrame.cpp|gui/browser/CFileBrowser.h"
  "fail|gui/toolkit/CBitmap.cpp|engine/core/EngineErrors.h"
  "fail|resources/kivartwork.cpp|gui/toolkit/CBitmap.h"
  "fail|platform/DataFolders.cpp|resources/ArtworkTable.h"
  "fail|engine/sampler/SampleData.cpp|plugin/vst/VstInterface.h"
  "fail|extras/Thing.cpp|engine/core/EngineErrors.h"
  "fail|gui/widgets/Thing.cpp|gui/toolkit/CView.h"
  "ok|tests/plugin/any_test.cpp|tools/kivhost/OfflineHost.h"
)
for c in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$c"
  want=${fields[0]}
  tree="$scratch/tree"
  rm -rf "$tree"
  for ((k = 1; k < ${#fields[@]}; k += 2)); do
    file=${fields[k]}
    mkdir -p "$tree/$(dirname "$file")"
    printf '#include "%s"\n' "${fields[k + 1]}" >>"$tree/$file"
  done
  if bash "$check" "$tree" >/dev/null; then got=ok; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "layering check: ${fields[*]:1}: expected $want, got $got"
    failures=1
  fi
done
[ $failures -eq 0 ] && echo "layering check: all cases as expected"
exit $failures
