#!/usr/bin/env bash
# Installs what is missing, builds Kestrelhost and sends it one framed request
# the way a browser does (4-byte little-endian length + JSON), then prints the
# answer without its length prefix.
#   scripts/run-host.sh ['{"transaction":{"name":"QuolenConfig"}}']
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLEN_TESTS=OFF -DQUOLEN_BENCH=OFF
request='{"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"QuolenConfig","vesion":"1"}}'
[ $# -gt 0 ] && request="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp config/server.json "$work/server.json"
mkdir -p "$work/home" "$work/state"
cd "$work"
perl -e 'print pack("V", length($ARGV[0])), $ARGV[0]' "$request" \
  | HOME="$work/home" XDG_STATE_HOME="$work/state" "$root/build/Kestrelhost" \
  | perl -e 'local $/; my $d = <STDIN>; my $n = unpack("V", substr($d, 0, 4)); print substr($d, 4, $n), "\n"'
