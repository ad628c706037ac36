# Cross-compiling panelhost and the native modules for 64-bit ARM (a
# Raspberry Pi with a 64-bit system), against Debian's multiarch :arm64
# libraries (scripts/setup.sh --arch arm64 installs them). The programs the
# build itself runs (jetpanel-art, panelhost for the manual page) come from
# a native build: JETPANEL_HOST_TOOLS names its folder (scripts/build.sh
# --arch arm64 passes build/). ctest runs the tests through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)

# The multiarch libraries live beside the build machine's own, in
# /usr/lib/aarch64-linux-gnu; headers are shared in /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(JETPANEL_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(JETPANEL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${JETPANEL_QEMU_AARCH64})
endif()
