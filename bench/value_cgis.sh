#!/usr/bin/env bash
# Value-CGI throughput of VarnWebServer (not a test; CI does not run it).
# Installs wrk from Debian when missing, builds the Release program, serves a
# 1 KiB static file and the scratch variable Temp1 from one server, runs wrk
# over keep-alive connections against GET of the file and against
# readVal.exe?Temp1 after a warm-up (server and wrk pinned to different
# cores, see bench/lib.sh), and prints both rates and their ratio (target >= 0.5). Then, with
# the small client bench/vuz_client.cpp over one keep-alive connection, the
# median time of one VUZ request of 1,000 read items (Temp1 and Temp2
# alternating) next to 1,000 readVal requests, and the speed-up (target >= 20).
#
#   bench/value_cgis.sh [seconds] [connections] [runs]  (default 10 s, 16, 21)
#   SERVER_CPU=5 CLIENT_CPUS=6,7 bench/value_cgis.sh   (other cores)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
connections=${2:-16}
runs=${3:-21}

.ci/install-packages cmake g++ pkg-config zlib1g-dev libminizip-dev wrk
. bench/lib.sh
bench_build VarnWebServer

prepare_work

port=$(free_port)
(cd "$work" && exec taskset -c "$server_cpu" ./VarnWebServer "$port" >"$work/varn.out" 2>&1) &
pids+=("$!")
wait_for "$port"
sleep 1

rate() { # path -> requests per second
  local url="http://127.0.0.1:$port$1"
  pin "$client_cpus" wrk -t1 -c"$connections" -d2s "$url" >/dev/null
  pin "$client_cpus" wrk -t1 -c"$connections" -d"${seconds}s" "$url" | awk '/^Requests\/sec:/ { print $2 }'
}

written=$( (exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /cgi-bin/writeVal.exe?Temp1+42 HTTP/1.1\r\nConnection: close\r\n\r\n' >&3
  cat <&3) | tail -c 2)
if [ "$written" != "42" ]; then echo "writeVal of Temp1 failed" >&2; exit 1; fi

static_rate=$(rate /bench.html)
readval_rate=$(rate '/cgi-bin/readVal.exe?Temp1')

printf '%-32s %12s requests/s\n' "GET 1 KiB static file" "$static_rate" "readVal Temp1" "$readval_rate"
awk -v r="$readval_rate" -v s="$static_rate" \
  'BEGIN { q = r / s; verdict = (q >= 0.5) ? "ok" : "MISSED"; printf "%-32s %12.2f (target >= 0.5) %s\n", "ratio", q, verdict }'

g++ -std=c++20 -O2 -Wall -Wextra -o "$work/vuz_client" bench/vuz_client.cpp
pin "$client_cpus" "$work/vuz_client" "$port" "$runs"
