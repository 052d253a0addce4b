#!/usr/bin/env bash
# Static-file throughput of VarnWebServer against lighttpd and nginx (not a
# test; CI does not run it). Installs wrk, lighttpd and nginx from Debian when
# missing, builds the Release program and serves one folder with all three,
# each on a port of its own with its own configuration (lighttpd with one
# process and no access log, nginx with one worker, no access log and
# sendfile; Debian's services are not touched). All three servers are pinned
# to the same one core and wrk to two others (bench/lib.sh). Three loads, each
# after a 1 s warm-up:
#   a 1 KiB file over 8 keep-alive connections (requests/s),
#   the same file over 64 keep-alive connections (requests/s),
#   a 10 MiB file over one keep-alive connection (MiB/s).
# Every round runs each load against each server, the servers' order rotated
# from round to round, so that a change of the machine's load hits all of
# them alike. Prints the table of rounds, then per load and server the
# minimum, median and maximum, and the median ratios of VarnWebServer to
# lighttpd (targets: 0.9 for the 1 KiB loads, 0.8 for the 10 MiB one) and to
# nginx, and the server's resident memory after its start and after the load.
#
#   bench/http_static.sh [seconds] [rounds]        (default 5 s, 5 rounds)
#   SERVER_CPU=5 CLIENT_CPUS=6,7 bench/http_static.sh   (other cores)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
rounds=${2:-5}

.ci/install-packages cmake g++ pkg-config zlib1g-dev libminizip-dev wrk lighttpd nginx
. bench/lib.sh
bench_build VarnWebServer

prepare_work
head -c $((10 * 1024 * 1024)) /dev/urandom >"$work/HMI/big.bin"
# nginx's worker may run as another user: the folder must be readable.
chmod 755 "$work" "$work/HMI"

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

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

nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  keepalive_timeout 30;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/HMI;
  }
}
CONF
taskset -c "$server_cpu" nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" 2>"$work/nginx/start.log" &
pids+=("$!")
wait_for "$nginx_port"

servers=(VarnWebServer lighttpd nginx)
declare -A port_of=([VarnWebServer]=$varn_port [lighttpd]=$lighttpd_port [nginx]=$nginx_port)
loads=("1KiB-c8" "1KiB-c64" "10MiB-c1")
declare -A load_text=([1KiB-c8]="1 KiB file, 8 connections (req/s)" [1KiB-c64]="1 KiB file, 64 connections (req/s)"
  [10MiB-c1]="10 MiB file, 1 connection (MiB/s)")
declare -A target=([1KiB-c8]=0.9 [1KiB-c64]=0.9 [10MiB-c1]=0.8)

measure() { # load port -> requests/s, or MiB/s for the 10 MiB file
  local load=$1 url threads=2 connections
  case $load in
  1KiB-c8) url=bench.html connections=8 ;;
  1KiB-c64) url=bench.html connections=64 ;;
  10MiB-c1) url=big.bin connections=1 threads=1 ;;
  esac
  url="http://127.0.0.1:$2/$url"
  pin "$client_cpus" wrk -t"$threads" -c"$connections" -d1s "$url" >/dev/null
  pin "$client_cpus" wrk -t"$threads" -c"$connections" -d"${seconds}s" "$url" |
    awk -v mib="$([ "$load" = 10MiB-c1 ] && echo 10 || echo 1)" \
      '/^Requests\/sec:/ { printf "%.1f\n", $2 * mib }'
}

results=$work/results
: >"$results"
printf 'server on core %s, wrk on cores %s, %s s per run\n\n' "$server_cpu" "$client_cpus" "$seconds"
printf '%-5s  %-34s %14s %14s %14s  %s\n' round load "${servers[@]}" order
for ((r = 0; r < rounds; r++)); do
  order=()
  for ((i = 0; i < ${#servers[@]}; i++)); do order+=("${servers[$(((i + r) % ${#servers[@]}))]}"); done
  for load in "${loads[@]}"; do
    declare -A got=()
    for s in "${order[@]}"; do
      got[$s]=$(measure "$load" "${port_of[$s]}")
      printf '%s %s %s %s\n' "$load" "$s" "$((r + 1))" "${got[$s]}" >>"$results"
    done
    printf '%-5s  %-34s %14s %14s %14s  %s\n' "$((r + 1))" "${load_text[$load]}" \
      "${got[VarnWebServer]}" "${got[lighttpd]}" "${got[nginx]}" "${order[*]}"
    unset got
  done
done
loaded_rss=$(rss_kib "$varn")

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
values() { awk -v l="$1" -v s="$2" '$1 == l && $2 == s { print $4 }' "$results"; }

printf '\n%-34s %-14s %12s %12s %12s\n' load server min median max
for load in "${loads[@]}"; do
  for s in "${servers[@]}"; do
    printf '%-34s %-14s %12s %12s %12s\n' "${load_text[$load]}" "$s" "$(values "$load" "$s" | sort -g | head -1)" \
      "$(values "$load" "$s" | median)" "$(values "$load" "$s" | sort -g | tail -1)"
  done
done

printf '\n%-34s %18s %15s\n' load "Varn/lighttpd" "Varn/nginx"
for load in "${loads[@]}"; do
  v=$(values "$load" VarnWebServer | median)
  l=$(values "$load" lighttpd | median)
  n=$(values "$load" nginx | median)
  awk -v v="$v" -v l="$l" -v n="$n" -v t="${target[$load]}" -v name="${load_text[$load]}" 'BEGIN {
    r = v / l; printf "%-34s %6.2f (>= %s) %-6s %9.2f\n", name, r, t, (r >= t) ? "ok" : "MISSED", v / n }'
done
echo
printf '%-34s %9s KiB\n' "VarnWebServer RSS idle" "$idle_rss" "VarnWebServer RSS after load" "$loaded_rss"
