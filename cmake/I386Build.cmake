# The 32-bit build (KIV_I386, set by cmake/i386-linux.cmake): the bundle
# KivInstrument32, kivhost and the 32-bit checks of tests/i386, built from
# the same sources as the 64-bit build. Build-time programs (the artwork
# maker) and the demo kit come from a native build folder.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "KIV_I386 needs a 32-bit compiler: configure with "
                      "--toolchain cmake/i386-linux.cmake (Debian's g++-multilib).")
endif()
if(KIV_SANITIZE OR KIV_TSAN OR KIV_FUZZ)
  message(FATAL_ERROR "The 32-bit build takes no sanitizers.")
endif()

# Large files and 64-bit inode numbers and directory offsets: without them
# readdir fails with EOVERFLOW on file systems whose directory offsets or
# inode numbers do not fit 32 bits (ext4's hashed directories among them), and
# stat on files past 2 GiB. 64-bit time where the C library offers it.
add_compile_definitions(_FILE_OFFSET_BITS=64)
include(CheckCSourceCompiles)
set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
check_c_source_compiles("#include <time.h>
int main(void) { _Static_assert(sizeof(time_t) == 8, \"time_t\"); return 0; }" KIV_HAVE_TIME_BITS64)
unset(CMAKE_REQUIRED_DEFINITIONS)
if(KIV_HAVE_TIME_BITS64)
  add_compile_definitions(_TIME_BITS=64)
endif()

set(KIV_NATIVE_BUILD_DIR "" CACHE PATH
    "A native 64-bit build folder of this tree: its artwork maker, demo kit, bundle and kivhost")
get_filename_component(KIV_NATIVE_BUILD_DIR "${KIV_NATIVE_BUILD_DIR}" ABSOLUTE
                       BASE_DIR "${CMAKE_BINARY_DIR}")
if(NOT EXISTS "${KIV_NATIVE_BUILD_DIR}/CMakeCache.txt")
  message(FATAL_ERROR "KIV_NATIVE_BUILD_DIR (${KIV_NATIVE_BUILD_DIR}) is no configured native "
                      "build folder; build one first (e.g. build/release).")
endif()

# How a 32-bit program runs here: directly where the kernel runs them, else
# under qemu-i386 (kernels built without 32-bit support answer "Exec format
# error"). KIV_I386_RUNNER may be given; empty runs the programs directly.
if(NOT DEFINED KIV_I386_RUNNER)
  set(probe_dir ${CMAKE_BINARY_DIR}/i386-probe)
  file(WRITE ${probe_dir}/probe.c "int main(void) { return sizeof(void*) == 4 ? 0 : 1; }\n")
  try_compile(probe_built ${probe_dir}/build SOURCES ${probe_dir}/probe.c
              COPY_FILE ${probe_dir}/probe)
  if(NOT probe_built)
    message(FATAL_ERROR "The 32-bit compiler cannot link a program (g++-multilib missing?)")
  endif()
  execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
  if(probe_rc EQUAL 0)
    set(runner "")
  else()
    find_program(KIV_QEMU_I386 qemu-i386)
    if(NOT KIV_QEMU_I386)
      message(FATAL_ERROR "This kernel does not run 32-bit programs and qemu-i386 (Debian "
                          "qemu-user) is missing.")
    endif()
    execute_process(COMMAND ${KIV_QEMU_I386} ${probe_dir}/probe RESULT_VARIABLE probe_rc
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT probe_rc EQUAL 0)
      message(FATAL_ERROR "qemu-i386 does not run a 32-bit program here")
    endif()
    set(runner ${KIV_QEMU_I386})
  endif()
  set(KIV_I386_RUNNER "${runner}" CACHE STRING
      "Runs a 32-bit program (qemu-i386 where the kernel cannot; empty to run them directly)")
endif()

add_subdirectory(platform)
add_subdirectory(engine)
add_subdirectory(plugin)
add_subdirectory(resources)
add_subdirectory(tools)
# The GUI libraries, built as far as the bundle and the checks need them.
add_subdirectory(gui EXCLUDE_FROM_ALL)

if(KIV_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/i386)
endif()

message(STATUS "")
message(STATUS "THE Kiv 32-bit configuration")
message(STATUS "  build type        ${CMAKE_BUILD_TYPE}")
message(STATUS "  native build      ${KIV_NATIVE_BUILD_DIR}")
message(STATUS "  32-bit runner     ${KIV_I386_RUNNER}")
message(STATUS "")
