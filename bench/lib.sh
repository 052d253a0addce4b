# Helpers of the benchmark scripts (sourced, not run): their build, a free
# port, CPU pinning and waiting for a listener.

# The benchmarks build in a folder of their own, configured with every
# option they rely on stated here: options live on in a build folder's cache,
# so a folder that another command configured (./run.sh's build-release/,
# without the tests and so without the benchmark programs) would otherwise
# decide what is built.
bench_dir=build-bench

# bench_build <target>...: the Release build of the targets in $bench_dir.
bench_build() {
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S . -B "$bench_dir" -DCMAKE_BUILD_TYPE=Release -DVARN_TESTS=ON -DVARN_BENCHES=ON -DVARN_WERROR=OFF \
    -DVARN_SANITIZE=OFF -DVARN_TSAN=OFF -DVARN_FUZZ=OFF >/dev/null
  cmake --build "$bench_dir" -j "$jobs" --target "$@" >/dev/null
}

free_port() {
  local listening candidate
  listening=$(awk 'NR > 1 && $4 == "0A" { split($2, a, ":"); print a[2] }' /proc/net/tcp /proc/net/tcp6 2>/dev/null |
    while read -r hex; do echo $((16#$hex)); done)
  for _ in $(seq 1 100); do
    candidate=$((20000 + RANDOM % 20000))
    if ! grep -qx "$candidate" <<<"$listening"; then echo "$candidate"; return; fi
  done
  echo "no free port" >&2
  exit 1
}

# The core of the servers and the cores of the client: the last three cores
# (cores 0 and 1 are the ones other work on the machine tends to use first);
# SERVER_CPU and CLIENT_CPUS (a list such as 6,7) choose others.
cores=$(nproc)
if ((cores >= 3)); then
  server_cpu=${SERVER_CPU:-$((cores - 3))}
  client_cpus=${CLIENT_CPUS:-${CLIENT_CPU:-$((cores - 2)),$((cores - 1))}}
else
  server_cpu=${SERVER_CPU:-0}
  client_cpus=${CLIENT_CPUS:-${CLIENT_CPU:-$((cores - 1))}}
fi
pin() { if command -v taskset >/dev/null; then taskset -c "$1" "${@:2}"; else "${@:2}"; fi; }

wait_for() {
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "server on port $1 did not start" >&2
  exit 1
}

# A work folder with the Release program (bench_build VarnWebServer first), a 1 KiB HMI/bench.html and
# settings without log, alarm, trend, BASIC and editor services; at exit
# every pid in `pids` is stopped and the folder removed.
prepare_work() {
  work=$(mktemp -d)
  pids=()
  trap cleanup_work EXIT
  mkdir -p "$work/HMI"
  head -c 1024 /dev/zero | tr '\0' 'x' >"$work/HMI/bench.html"
  cp "$bench_dir/server/VarnWebServer" "$work/VarnWebServer"
  cat >"$work/VarnWebServ.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<VarnWebServ>
<version>114</version>
<debug_level>0</debug_level>
<alarm_logger_enable>0</alarm_logger_enable>
<trend_logger_enable>0</trend_logger_enable>
<basic_enable>0</basic_enable>
<webeditorlvlib_enable>0</webeditorlvlib_enable>
</VarnWebServ>
XML
}

cleanup_work() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
