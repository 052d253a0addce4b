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
. bench/lib.sh
build_release_server

prepare_work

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
