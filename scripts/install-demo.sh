#!/usr/bin/env bash
# Puts the demo HMI folder into a run folder, keeping what the server, the
# editor library and the editor wrote there:
#
#   scripts/install-demo.sh <run folder>
#
# The demo's own files (demo/HMI) are copied over their old copies; nothing
# else below <run folder>/HMI is deleted or replaced (projects and their
# archives, the editor's working folder, uploads, files published to the HMI
# folder). The editor's install folder HMI/txdefault/webeditor then gets the
# browser library (browser/*.js, whatever is there) and Debian's jquery.js
# (package libjs-jquery): copied in, never committed or downloaded.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -ne 1 ]; then
  echo "usage: $0 <run folder>" >&2
  exit 2
fi
hmi=$1/HMI
install=$hmi/txdefault/webeditor
mkdir -p "$hmi"
# -T: the demo's contents into HMI itself, whether HMI was there or not.
cp -rT "$root/demo/HMI" "$hmi"
shopt -s nullglob
scripts=("$root"/browser/*.js)
if ((${#scripts[@]})); then cp "${scripts[@]}" "$install/"; fi
jquery=/usr/share/javascript/jquery/jquery.js
if [ -r "$jquery" ]; then
  cp "$jquery" "$install/jquery.js"
else
  echo "== $jquery is missing (Debian package libjs-jquery): the editor's pages need it" >&2
fi
