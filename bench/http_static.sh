#!/usr/bin/env bash
# Static-file throughput of VarnWebServer against lighttpd (not a test; CI
# does not run it). Installs wrk and lighttpd from Debian when missing, builds
# the Release program, serves one 1 KiB file from one folder with both (each
# on a port of its own, lighttpd with its own configuration and no access
# log; Debian's lighttpd service is not touched), runs wrk with keep-alive
# against each after a warm-up, the servers and wrk pinned to different
# cores, and prints both rates, their ratio (target >= 0.8) and the
# server's resident memory when idle after its start and after the load.
#
#   bench/http_static.sh [seconds] [connections]     (default 10 s, 16)
#   SERVER_CPU=6 CLIENT_CPU=7 bench/http_static.sh  (cores other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-10}
connections=${2:-16}

.ci/install-packages cmake g++ pkg-config zlib1g-dev libminizip-dev wrk lighttpd
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVARN_TESTS=OFF -DVARN_WERROR=OFF >/dev/null
cmake --build build-release -j "$jobs" --target VarnWebServer >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/HMI"
head -c 1024 /dev/zero | tr '\0' 'x' >"$work/HMI/bench.html"
cp build-release/server/VarnWebServer "$work/VarnWebServer"
cat >"$work/VarnWebServ.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<VarnWebServ>
<version>114</version>
<debug_level>0</debug_level>
<webeditorlvlib_enable>0</webeditorlvlib_enable>
</VarnWebServ>
XML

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

# The cores of the servers and of wrk (SERVER_CPU, CLIENT_CPU choose others).
cores=$(nproc)
server_cpu=${SERVER_CPU:-0}
client_cpu=${CLIENT_CPU:-$((cores > 1 ? 1 : 0))}
pin() { if command -v taskset >/dev/null; then taskset -c "$1" "${@:2}"; else "${@:2}"; fi; }

wait_for() {
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "server on port $1 did not start" >&2
  exit 1
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

rate() { # port -> requests per second
  pin "$client_cpu" wrk -t1 -c"$connections" -d2s "http://127.0.0.1:$1/bench.html" >/dev/null
  pin "$client_cpu" wrk -t1 -c"$connections" -d"${seconds}s" "http://127.0.0.1:$1/bench.html" |
    awk '/^Requests\/sec:/ { print $2 }'
}

varn_port=$(free_port)
(cd "$work" && exec taskset -c "$server_cpu" ./VarnWebServer "$varn_port" >"$work/varn.out" 2>&1) &
varn=$!
pids+=("$varn")
wait_for "$varn_port"
sleep 1
idle_rss=$(rss_kib "$varn")

lighttpd_port=$(free_port)
cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$work/HMI"
server.port = $lighttpd_port
server.bind = "127.0.0.1"
server.errorlog = "$work/lighttpd.error.log"
server.pid-file = "$work/lighttpd.pid"
server.max-keep-alive-requests = 100000
server.max-keep-alive-idle = 30
index-file.names = ( "index.html" )
mimetype.assign = ( ".html" => "text/html" )
CONF
taskset -c "$server_cpu" lighttpd -D -f "$work/lighttpd.conf" &
pids+=("$!")
wait_for "$lighttpd_port"

varn_rate=$(rate "$varn_port")
loaded_rss=$(rss_kib "$varn")
lighttpd_rate=$(rate "$lighttpd_port")

printf '%-32s %12s requests/s\n' "VarnWebServer" "$varn_rate" "lighttpd" "$lighttpd_rate"
awk -v v="$varn_rate" -v l="$lighttpd_rate" \
  'BEGIN { r = v / l; verdict = (r >= 0.8) ? "ok" : "MISSED"; printf "%-32s %12.2f (target >= 0.8) %s\n", "ratio", r, verdict }'
printf '%-32s %9s KiB\n' "VarnWebServer RSS idle" "$idle_rss" "VarnWebServer RSS after load" "$loaded_rss"
