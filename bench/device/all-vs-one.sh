#!/bin/sh
# kq308 download --all on eight virtual devices against one device, in one run,
# with the real pacing: the wall-time ratio (target at most 1.02), the CPU time
# per device (target: no more than one download's), and every device's verdict
# (the virtual device checks each pause against the minimum: violations 0).
# Usage: bench/device/all-vs-one.sh [build/cli/kq308]
set -eu
kq308=${1:-build/cli/kq308}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
head -c 16384 /dev/urandom >"$dir/image.bin"
eight=primary
for _ in 2 3 4 5 6 7 8; do eight="$eight,primary"; done

run() {  # name devices args...
  name=$1 devices=$2
  shift 2
  /usr/bin/time -f "%e %U %S" -o "$dir/$name.time" env KQ308_VIRTUAL_DEVICE="$devices" "$kq308" download \
    "$dir/image.bin" --json "$@" >"$dir/$name.json" || true
}
run one primary
run eight "$eight" --all

read -r wall1 user1 sys1 <"$dir/one.time"
read -r wall8 user8 sys8 <"$dir/eight.time"
good=$(grep -c '"event":"result","ok":true.*"complete":true.*"violations":0' "$dir/eight.json" || true)
echo "one device:    wall $wall1 s, cpu $(echo "$user1 + $sys1" | bc) s"
echo "eight devices: wall $wall8 s, cpu $(echo "$user8 + $sys8" | bc) s ($(echo "scale=4; ($user8 + $sys8) / 8" | bc) s per device)"
echo "wall-time ratio: $(echo "scale=4; $wall8 / $wall1" | bc)"
echo "devices complete without a protocol violation (every pause at least the minimum): $good of 8"
