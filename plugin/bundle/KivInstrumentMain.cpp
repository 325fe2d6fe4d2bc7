// The bundle's one exported symbol: the host's way in.
#include "plugin/SynthVST.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(
    audioMasterCallback audioMaster)
{
    return KivPluginEntry(audioMaster);
}
