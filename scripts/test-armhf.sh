#!/usr/bin/env bash
# Cross-builds the server, the platform stand-ins and the test suite for
# 32-bit ARM Linux (armhf) with Debian's cross toolchain, warnings as errors,
# in build-armhf/, and runs the suite under user-mode emulation (qemu-arm).
# Installs what is missing first: the armhf architecture for multiarch, the
# cross compiler, qemu and the armhf packages the build links and runs with.
#
#   scripts/test-armhf.sh [ctest arguments...]
#
# Arguments go to ctest (e.g. -R server_core_tests). Environment:
#   VARN_ARMHF_SUBSET=1    only the byte-format, code-page, XML, RAM-disk,
#                          HTTP, value-road and editor-library tests
#                          (GoogleTest filter $subset below) instead of the
#                          whole suite
#   VARN_ARMHF_TIME_BITS=32  a 32-bit time_t, as for a C library without
#                          64-bit time, in build-armhf-time32/
#   VARN_ARMHF_BUILD_ONLY=1  the cross-build and its checks, no emulated run
#                          (CI's test stage: the optimised armhf build's
#                          warnings are errors there)
# A test program runs by hand through its launcher, which sets the emulator:
#   build-armhf/tests/server/core/server_core_tests.emu --gtest_filter='Xml*'
set -euo pipefail
cd "$(dirname "$0")/.."

# Without the test that starts the server fifty times, five at a time: under
# emulation on two cores it outlasts its deadlines. It runs natively, under
# the sanitizers and in the whole emulated suite.
subset='*ByteStream*:*CodePage*:*Xml*:*Uxml*:*RamDisk*:*Http*:*Transport*:*Streams*:*Relay*:*ChunkDecoder*:*AnswerHeader*:*ValueRoad*:*Values*:RtIpcNs.*:Lvl*-LvlServer.AtTheFirstAcceptAnEditorWriteIsKeptOrAnsweredAsNotTaken'
triplet=arm-linux-gnueabihf
started=$(date +%s)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "== adding the armhf architecture"
  "${sudo[@]}" dpkg --add-architecture armhf
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
fi
# The armhf C++ run-time library is the one the tests run with (see the
# toolchain file); the -dev packages bring the rest.
packages=(crossbuild-essential-armhf cmake pkg-config ccache libstdc++6:armhf
          zlib1g-dev:armhf libminizip-dev:armhf libgtest-dev:armhf)
command -v qemu-arm >/dev/null || command -v qemu-arm-static >/dev/null || packages+=(qemu-user)
.ci/install-packages "${packages[@]}"

build=build-armhf
time_bits=${VARN_ARMHF_TIME_BITS:-64}
[ "$time_bits" = 64 ] || build=build-armhf-time$time_bits
jobs=$(nproc 2>/dev/null || echo 2)
# Optimised as the native build, without debug information: nothing reads it
# here, and it is a fifth of the cross-compile. The test code unoptimised as
# in the native build, without its line tables. The benchmarks are never run
# under emulation, so they are not cross-built (the native build compiles
# them).
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-armhf.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DVARN_WERROR=ON -DVARN_TIME_BITS="$time_bits" -DVARN_TEST_CODE_FLAGS=-O0 -DVARN_BENCHES=OFF
# Nothing of the host's own architecture may be found.
host=$(dpkg-architecture -qDEB_BUILD_MULTIARCH)
if grep -E "^[^:]+:(FILEPATH|PATH)=.*/$host(/|$)" "$build/CMakeCache.txt"; then
  echo "!! $build found libraries of the host ($host), not of $triplet" >&2
  exit 1
fi
cmake --build "$build" -j "$jobs"
built=$(date +%s)

# What was built is ARM code.
machine=$("$triplet-readelf" -h "$build/server/VarnWebServer" | sed -n 's/^ *Machine: *//p')
if [ "$machine" != ARM ]; then
  echo "!! $build/server/VarnWebServer is built for '$machine', not ARM" >&2
  exit 1
fi
library=$("$triplet-readelf" -h "$build/editor/lvwebeditor.so" | sed -n 's/^ *Machine: *//p')
if [ "$library" != ARM ]; then
  echo "!! $build/editor/lvwebeditor.so is built for '$library', not ARM" >&2
  exit 1
fi

if [ "${VARN_ARMHF_BUILD_ONLY:-0}" = 1 ]; then
  echo "armhf: build $((built - started)) s, no emulated run (VARN_ARMHF_BUILD_ONLY=1)"
  exit 0
fi

if [ "${VARN_ARMHF_SUBSET:-0}" = 1 ]; then
  export GTEST_FILTER=$subset
  echo "== armhf subset: $GTEST_FILTER"
fi
status=0
(cd "$build" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@") | tee "$build/ctest.log" ||
  status=$?
finished=$(date +%s)
echo "armhf: $(grep -E '^[0-9]+% tests passed' "$build/ctest.log" | tail -1)"
echo "armhf: build $((built - started)) s, suite under emulation $((finished - built)) s ($jobs jobs)"
exit "$status"
