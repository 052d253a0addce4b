#!/usr/bin/env bash
# The README's run command keeps the user's work: ./run.sh on the port in a
# run folder of its own, a project saved through the editor's commands and
# a stored value written through the value CGIs, Ctrl-C, ./run.sh again:
# the project (its archive, its view with the object placed) and the stored
# value are found again.
#
#   scripts/demo-keeps-work.sh <port>
#
# Takes the environment run.sh takes (CI: VARN_RUN_BUILD_TYPE, VARN_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."

port=${1:?usage: $0 <port>}
export VARN_RUN_FOLDER=build-release/run-keeps-work
working=$VARN_RUN_FOLDER/HMI/txdefault/webeditor/working
log=build-release/keeps-work.log
rm -rf "$VARN_RUN_FOLDER"
mkdir -p build-release
: >"$log"
url=http://127.0.0.1:$port
pid=0

fail() {
  echo "!! demo-keeps-work: $*; see $log" >&2
  tail -n 30 "$log" >&2
  [ "$pid" -eq 0 ] || kill -INT "$pid" 2>/dev/null || true
  exit 1
}
start() {
  ./run.sh "$port" >>"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 900); do
    kill -0 "$pid" 2>/dev/null || fail "run.sh ended"
    # The editor's values answer once its back end has booted.
    if [ "$(curl -fsS --max-time 5 "$url/cgi-bin/readVal.exe?WREL.probe" 2>/dev/null)" = 0 ]; then return; fi
    sleep 1
  done
  fail "run.sh did not serve on port $port"
}
stop() {
  kill -INT "$pid"
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
  pid=0
}
# -g: the editor's indexed names hold brackets.
read_value() { curl -fsSg --max-time 5 "$url/cgi-bin/readVal.exe?$1"; }
write_value() { curl -fsSg --max-time 5 "$url/cgi-bin/writeVal.exe?$1+$2" >/dev/null; }
expect() {
  local got
  got=$(read_value "$1")
  [ "$got" = "$2" ] || fail "$1 is [$got], want [$2]"
}

start
write_value 'WREL.projectName[0' keep
write_value WREL.numberOfProjects 1
write_value WREL.openProject keep
write_value WREL.Open view1.vad
write_value WREL.addPainter itemRectangle
write_value WREL.Save 0
expect WREL.commandStatus "Save done"
write_value obrix:TXFS.KeepsWork 42
write_value obrix:TXFS.WRITESFPPOFILE_NOW 1
[ -f "$working/keep.txp" ] || fail "no archive after the save"
archive=$(cksum <"$working/keep.txp")
stop

start
expect WREL.numberOfProjects 1
expect 'WREL.projectName[0' keep
expect obrix:TXFS.KeepsWork 42
[ "$(cksum <"$working/keep.txp")" = "$archive" ] || fail "the archive changed"
write_value WREL.openProject keep
write_value WREL.Open view1.vad
expect WREL.numberOfObjects 1
stop
echo "== run.sh kept the saved project, its archive and the stored value over a restart (port $port)"
