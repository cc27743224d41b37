#!/bin/bash
# kq308's bash completion: what each partial command line completes to.
# Usage: completion_test.bash COMPLETION_FILE SAMPLES_DIR
set -u
. /usr/share/bash-completion/bash_completion || exit 1
. "$1" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp "$2"/* "$work" && : > "$work/manifest.json" && cd "$work" || exit 1

failed=0
expect() {  # expect "WANTED" WORD...
    local wanted=$1; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    _kq308
    if [[ "${COMPREPLY[*]}" != "$wanted" ]]; then
        echo "FAIL: [$*] completes to [${COMPREPLY[*]}], expected [$wanted]"; failed=1
    fi
}
expect "--help --version checksum convert manifest list download station" kq308 ""
expect "download" kq308 d
expect "--help --format --wait --simulate --simulate-out --log --station --expect --json --verbose --device --serial --location --all --manifest --release" kq308 download --
expect "bin hex" kq308 download --format ""
expect "hex" kq308 checksum --format h
expect "--help --json --verbose" kq308 list -
expect "--help --format" kq308 convert -
expect "demo.hex" kq308 convert demo.h
expect "demo.bin" kq308 download --simulate-out demo.b
expect "" kq308 download --wait ""
expect "station" kq308 st
expect "--help --format --count --log --station --expect --json --verbose --manifest --release" kq308 station -
expect "--simulate --simulate-out --station --serial" kq308 download --s
expect "demo.hex" kq308 station demo.h
expect "demo.bin" kq308 station demo.hex --log demo.b
expect "bin hex" kq308 station demo.hex --format ""
expect "--help --format --version --notes --date --add-to" kq308 manifest -
expect "manifest.json" kq308 download --manifest m
expect "manifest.json" kq308 manifest demo.bin --version 1.0 --add-to m
expect "" kq308 manifest demo.bin --version ""
# options whose value is not a file complete to nothing, not to the folder's files
for command_option in "station --count" "download --device" "download --serial" "download --location"; do
    expect "" kq308 ${command_option% *} demo.hex ${command_option#* } ""
done
exit $failed
