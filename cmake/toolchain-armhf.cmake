# Cross build for Linux on 32-bit ARM with hardware floating point, with Debian's cross toolchain and
# the armhf multiarch libraries. Programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# The armhf C library comes from the multiarch packages (libc6:armhf), so the sysroot is the root;
# the separate cross sysroot under /usr/arm-linux-gnueabihf is for linking only.
set(CORVEX_ARMHF_SYSROOT /)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${CORVEX_ARMHF_SYSROOT})

# Multiarch: headers and libraries of the target live beside the host's, under the target triplet.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
