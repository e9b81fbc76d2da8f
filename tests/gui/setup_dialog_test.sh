#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The setup dialog on a real X server (Xvfb), worked through the display's script hook:
# 1. Preview: screenshots taken through the server before and after pressing "Preview" show the
#    pane black, then stars on a dark sky; the server's window list names the dialog
#    "Stars Control" at the template's size; OK writes the block and exits 0.
# 2. A seed typed, a spinner clicked, a colour chosen and a box unticked, then OK: the written
#    block holds each change.
# 3. Cancel: exit code 1 and no file written.
#   setup_dialog_test.sh TERVANE SHOT_CHECK SCENE
# Where no X server can be started the test says why and fails.
set -uo pipefail

if [ "${1:-}" != "--inside" ]; then
    if ! command -v xvfb-run >/dev/null; then
        echo "FAILED: no X server can be started: xvfb-run is not installed (Debian package xvfb)"
        exit 1
    fi
    for tool in xauth import convert xwininfo; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAILED: $tool is not installed (packages xauth, imagemagick, x11-utils)"
            exit 1
        fi
    done
    # 24-bit colour: xvfb-run's default screen has 8 bits, too few for the preview's greys.
    xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside "$@"
    status=$?
    # The inner run ends with "all checks passed" or names what failed; without either line the
    # X server never started.
    [ $status -eq 0 ] || echo "FAILED: xvfb-run exited with $status"
    exit $status
fi
shift
tervane=$1 shot_check=$2 scene=$3
work=$(mktemp -d /tmp/tervane-gui-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

if ! xwininfo -root >/dev/null 2>&1; then
    echo "FAILED: the X server on DISPLAY=${DISPLAY:-} does not answer"
    exit 1
fi

# Waits up to 10 s for a file the script's `ready` step makes; 1 when it never comes.
wait_for() {
    for _ in $(seq 200); do
        [ -e "$1" ] && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# Dialog units to pixels with the base units 6 x 13, rounded as the dialog layer rounds.
du_x() { echo $((($1 * 6 + 2) / 4)); }
du_y() { echo $((($1 * 13 + 4) / 8)); }

echo "== Preview, screenshots through the X server, OK"
TERVANE_DISPLAY_SCRIPT="ready before.flag; click 1023; ready after.flag; click 1" \
    "$tervane" setup --settings s.tvs --scene "$scene" >out.txt 2>err.txt &
pid=$!
if wait_for before.flag; then
    import -window root before.png
    xwininfo -root -tree >tree.txt
    xwininfo -name "Stars Control" >dialog.txt 2>&1
    rm -f before.flag
    if wait_for after.flag; then
        import -window root after.png
        rm -f after.flag
    else
        fail "the dialog never became ready after Preview"
    fi
else
    fail "the dialog never came on screen"
fi
wait "$pid"
status=$?
[ $status -eq 0 ] || fail "tervane setup exited with $status after OK, expected 0; it said: $(cat err.txt)"
[ "$(stat -c %s s.tvs 2>/dev/null)" = 596 ] || fail "OK did not write a 596-byte settings block"

if grep -q '"Stars Control"' tree.txt; then
    echo "the X server lists the window: $(grep '"Stars Control"' tree.txt | sed 's/^ *//')"
else
    fail "no window named \"Stars Control\" on the X server"
fi
left=$(sed -n 's/.*Absolute upper-left X: *\([0-9-]*\).*/\1/p' dialog.txt)
top=$(sed -n 's/.*Absolute upper-left Y: *\([0-9-]*\).*/\1/p' dialog.txt)
width=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' dialog.txt)
height=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' dialog.txt)
if [ -z "$left" ] || [ -z "$top" ]; then
    fail "xwininfo gave no position for the dialog: $(cat dialog.txt)"
else
    # Template 102 is 442 x 254 dialog units.
    [ "$width x $height" = "$(du_x 442) x $(du_y 254)" ] ||
        fail "the dialog is ${width}x${height} pixels, expected $(du_x 442)x$(du_y 254)"
    # The preview pane is at 3,78 dialog units; its image is 320 x 196 pixels, 2 pixels inside.
    image_x=$((left + $(du_x 3) + 2)) image_y=$((top + $(du_y 78) + 2))
    if [ -e before.png ] && [ -e after.png ]; then
        convert before.png before.ppm && convert after.png after.ppm
        "$shot_check" before.ppm after.ppm "$image_x" "$image_y" 320 196 || fail "the screenshots do not show the preview"
        if [ -n "${TERVANE_GUI_KEEP:-}" ]; then cp before.png after.png "$TERVANE_GUI_KEEP"/; fi
    fi
fi
if grep -q "message box" err.txt; then fail "a message box came up: $(cat err.txt)"; fi

echo "== Typed, spun, coloured and unticked through the widgets, OK"
# The defaults: seed 12345, dimmest 0, colours[0] white, "Use" motion blur ticked.
TERVANE_DISPLAY_SCRIPT="type 1034 4711; spin 1050 3; colour 1035 0x0000FF; click 1009; click 1" \
    "$tervane" setup --settings s.tvs --scene "$scene" 2>err.txt &
pid=$!
wait "$pid"
status=$?
[ $status -eq 0 ] || fail "tervane setup exited with $status after the changes and OK; it said: $(cat err.txt)"
"$tervane" settings show s.tvs >show.txt
for expected in "seed = 4711" "dimmest = 3" "colours[0] = 0x000000FF" "blurOn = 0"; do
    grep -qxF "$expected" show.txt || fail "the written block lacks \"$expected\": $(tr '\n' ';' <show.txt)"
done

echo "== Cancel"
TERVANE_DISPLAY_SCRIPT="click 2" "$tervane" setup --settings never.tvs --scene "$scene" 2>err.txt &
pid=$!
wait "$pid"
status=$?
[ $status -eq 1 ] || fail "tervane setup exited with $status after Cancel, expected 1"
[ ! -e never.tvs ] || fail "Cancel wrote a settings file"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
