#!/bin/sh
# The Windows packages under Wine: installs the MSI silently into a Wine prefix
# of its own, checks the files, the Start menu shortcut, the uninstall entry,
# the installed programs, then uninstalls silently and checks that nothing is
# left; unpacks the portable zip and runs it. Needs only Wine, cmake and a
# display (DISPLAY) for the dialog.
# Usage: package_test.sh WINE WINEARCH CMAKE MSI ZIP DIALOG_DRIVER VERSION WORKDIR
set -eu
wine=$1 winearch=$2 cmake=$3 msi=$4 zip=$5 driver=$6 version=$7 work=$8

export WINEPREFIX="$work/prefix-$winearch" WINEARCH="$winearch" WINEDEBUG=-all
# No Mono or Gecko installers, and no menu entries written into the host
# user's desktop for the shortcut the package installs.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
unset KQ308_VIRTUAL_DEVICE KQ308_DEBUG

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }
winpath() { echo "Z:$1" | tr / '\\'; }
# A Wine call that hangs fails the whole test at once, naming the call,
# rather than at the test's time limit with nothing said; from a pipe or a
# command substitution too, where an exit would end only a subshell (and a
# hung "reg query" would read as no entries).
limit=240
exec 3>&2
trap 'exit 1' TERM
wine_call() {
    status=0
    timeout "$limit" "$wine" "$@" || status=$?
    if [ "$status" = 124 ]; then
        echo "FAIL: wine $* did not end in $limit s" >&3
        kill -TERM $$
        exit 1
    fi
    return "$status"
}
# Wine prints CRLF.
run() { wine_call "$@" 2>&1 | tr -d '\r'; }

program_dir='C:\Program Files\KQ308 Updater'
unix_dir="$WINEPREFIX/drive_c/Program Files/KQ308 Updater"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

find_shortcuts() {
    find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu" \
         "$WINEPREFIX/drive_c/users" -name 'KQ308 Updater.lnk' 2>/dev/null || true
}
installed_entries() { run reg query "$uninstall_key" /s | grep -c 'DisplayName *REG_SZ *KQ308 Updater$' || true; }
product_icons() { find "$WINEPREFIX/drive_c/windows/Installer" -name KQ308Updater.ico 2>/dev/null || true; }

is_clean() {
    [ ! -e "$unix_dir" ] && [ -z "$(find_shortcuts)" ] && [ "$(installed_entries)" = 0 ] &&
        [ -z "$(product_icons)" ]
}

make_prefix() {
    step "making the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$work"
    wine_call wineboot -i >/dev/null 2>&1 || true
    # No window manager under Xvfb: unmanaged windows, as scripts/win-env does.
    wine_call reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wineserver -w
    touch "$WINEPREFIX/.kq308-ready"
}
# The first Wine program of a session starts its services (wineboot), which
# inherit that program's output: started by a call whose output is piped,
# they would hold the pipe open. So the session is started here, persistent
# and with no output, and ended (and its registry saved) when the test ends.
start_session() {
    wineserver -p </dev/null >/dev/null 2>&1
    wine_call wineboot </dev/null >/dev/null 2>&1 || true
}
end_session() { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
trap end_session EXIT

# A prefix made once and reused; one that a failed run left dirty is made again.
[ -f "$WINEPREFIX/.kq308-ready" ] || make_prefix
start_session
if ! is_clean; then
    step "the prefix holds a previous installation: making it again"
    end_session
    make_prefix
    start_session
fi
is_clean || fail "the fresh prefix already holds KQ308 Updater"

step "silent install: msiexec /i $(basename "$msi") /qn"
wine_call msiexec /i "$(winpath "$msi")" /qn || fail "msiexec /i exited $?"

step "files in $program_dir"
zipdir="$work/zip"
rm -rf "$zipdir" && mkdir -p "$zipdir"
(cd "$zipdir" && "$cmake" -E tar xf "$zip") || fail "cannot unpack $zip"
zipped=$(ls -d "$zipdir"/*/)
for f in KQ308Updater.exe kq308.exe README.txt LICENSE.txt; do
    [ -f "$unix_dir/$f" ] || fail "$f is not installed in $program_dir"
    cmp -s "$unix_dir/$f" "$zipped$f" || fail "the installed $f differs from the zip's"
done
[ "$(ls "$zipped" | sort | tr '\n' ' ')" = "KQ308Updater.exe LICENSE.txt README.txt kq308.exe " ] ||
    fail "the zip holds: $(ls "$zipped" | tr '\n' ' ')"

step "Start menu shortcut"
shortcut=$(find_shortcuts)
[ -n "$shortcut" ] || fail "no 'KQ308 Updater' shortcut in the Start menu"
echo "   $shortcut"
grep -aq 'KQ308Updater.exe' "$shortcut" || fail "the shortcut does not point at KQ308Updater.exe"

step "uninstall entry: name, version, icon"
entry=$(run reg query "$uninstall_key" /s | awk '
    /^HKEY/ { key = $0 } /DisplayName +REG_SZ +KQ308 Updater$/ { found = key }
    END { print found }')
[ -n "$entry" ] || fail "no uninstall entry named KQ308 Updater"
run reg query "$entry" | grep -q "DisplayVersion *REG_SZ *$version$" ||
    fail "the uninstall entry does not give version $version"
[ -n "$(product_icons)" ] || fail "the product icon is not registered"

step "installed kq308.exe --version"
got=$(run "$program_dir\\kq308.exe" --version)
[ "$got" = "$version" ] || fail "kq308.exe --version printed '$got', expected '$version'"

step "installed KQ308Updater.exe shows its dialog"
wine_call "$driver" "$program_dir\\KQ308Updater.exe" \
    '--gtest_filter=Dialog.StartsCentredWithEveryControlInPlaceAndFocusOnDownload:Resources.*' ||
    fail "the installed dialog program failed the dialog driver"

step "portable zip: kq308.exe --version"
got=$(run "$(winpath "${zipped}kq308.exe")" --version)
[ "$got" = "$version" ] || fail "the zip's kq308.exe --version printed '$got'"

step "silent uninstall: msiexec /x /qn"
wine_call msiexec /x "$(winpath "$msi")" /qn || fail "msiexec /x exited $?"
[ ! -e "$unix_dir" ] || fail "$program_dir is left after uninstall: $(ls "$unix_dir")"
[ -z "$(find_shortcuts)" ] || fail "the shortcut is left after uninstall"
[ "$(installed_entries)" = 0 ] || fail "the uninstall entry is left after uninstall"
[ -z "$(product_icons)" ] || fail "the product icon is left after uninstall"
echo "Windows packages: install, run and uninstall passed"
