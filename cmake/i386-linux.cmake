# The 32-bit bundle KivInstrument32: the same sources built for i386 with
# SSE2 maths (x87 maths would render different samples and runs many times
# slower), against Debian's multiarch :i386 libraries. Use it for a build
# folder of its own:
#   cmake -S . -B build/i386 --toolchain cmake/i386-linux.cmake \
#         -DKIV_NATIVE_BUILD_DIR=build/release
# The native build folder gives the build-time programs (artwork) and the
# demo kit, and the 64-bit bundle and kivhost the 32-bit render is checked
# against.
set(KIV_I386 ON CACHE BOOL "Build the 32-bit bundle KivInstrument32" FORCE)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
# pkg-config answers for the :i386 packages (Debian's pkgconf personality).
set(PKG_CONFIG_EXECUTABLE i686-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for i386")
