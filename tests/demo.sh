#!/usr/bin/env bash
# A whole upload without an account at the service: the loopback test service,
# the test build of the program (service host "localhost", trusting only the
# test CA), a sample price list in a fresh folder. Both stop at the end.
set -euo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tests/service/make-ca.sh" "$build/test-ca" >/dev/null

work=$(mktemp -d /tmp/konnektor-demo-XXXXXX)
service_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The service prints its ports as one JSON line and runs until its standard
# input closes, which happens when this script ends and fd 3 goes with it.
mkfifo "$work/in" "$work/ports"
node "$root/tests/service/service.js" --certdir "$build/test-ca" <"$work/in" >"$work/ports" &
service_pid=$!
exec 3>"$work/in"
read -r ports <"$work/ports"
port=$(sed -E 's/.*"https":([0-9]+).*/\1/' <<<"$ports")

mkdir -p "$work/konnektor" "$work/narx"
cp "$build/konnektor" "$work/konnektor/"
printf 'server=https://localhost:%s\r\nkalit=demo-kalit-123\r\npapka=%s\r\n' "$port" "$work/narx" \
  >"$work/konnektor/konnektor_sozlama.txt"
printf 'kod;nomi;narxi\r\n1001;Non;3000\r\n1002;Sut;9500\r\n' >"$work/narx/narx.csv"
touch -d '-1 minute' "$work/narx/narx.csv"

echo "--- the program's console (stopped after a few seconds) ---"
XDG_DATA_HOME="$work/data" "$work/konnektor/konnektor" &
program_pid=$!
sleep 3
echo "--- the settings file now ---"
cat "$work/konnektor/konnektor_sozlama.txt"
echo "--- the sent record ---"
cat "$work/konnektor/konnektor_holat.json"
echo
