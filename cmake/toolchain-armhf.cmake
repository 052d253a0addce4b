# Cross-build for 32-bit ARM Linux (armhf) with Debian's cross toolchain
# (crossbuild-essential-armhf) and the armhf -dev packages installed through
# multiarch (dpkg --add-architecture armhf). scripts/test-armhf.sh uses it.
#
# Libraries come only from the armhf multiarch folders and the cross
# toolchain's own tree; the host's multiarch folders are ignored, so a host
# library can never be linked by mistake. Tests run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(VARN_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${VARN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VARN_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VARN_CROSS_TRIPLET})

# The cross toolchain's tree (C and C++ run-time libraries) first, then the
# system folders, where CMAKE_LIBRARY_ARCHITECTURE selects the armhf ones.
set(CMAKE_FIND_ROOT_PATH /usr/${VARN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The host's own multiarch folders (x86_64-linux-gnu on a PC).
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
                OUTPUT_VARIABLE _varn_host_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT _varn_host_multiarch)
  set(_varn_host_multiarch ${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu)
endif()
file(GLOB _varn_host_cmake_dirs LIST_DIRECTORIES true /usr/lib/${_varn_host_multiarch}/cmake/*)
set(CMAKE_IGNORE_PATH /usr/lib/${_varn_host_multiarch} /lib/${_varn_host_multiarch}
    /usr/lib/${_varn_host_multiarch}/cmake ${_varn_host_cmake_dirs} /usr/local/lib)

# pkg-config reads the armhf .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VARN_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest runs every test executable under user-mode emulation, with the
# loader and the C and C++ run-time libraries of the armhf multiarch
# packages (-L /), as on a Debian armhf system. Not the cross toolchain's
# copies in /usr/${VARN_CROSS_TRIPLET}: the armhf -dev packages bring
# libc6:armhf, whose build differs from the cross libc, and a loader of one
# with the C library of the other crashes.
find_program(VARN_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VARN_QEMU_ARM} -L /)
# The emulator's option that sets the program's argv[0] (see
# varn_add_gtest: death tests start their program anew through it).
set(VARN_EMULATOR_ARGV0_OPTION -0)
