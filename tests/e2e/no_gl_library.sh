#!/usr/bin/env bash
# The editor draws on the CPU: once its first frame (with the hint) is on
# screen, the process maps no GL, EGL or GLX library, no Mesa driver and no
# LLVM; nor after the crop, in the editor window.
source "$(dirname "$0")/lib/common.sh"
cd "$SCRATCH"

start_xvfb 1280x720x24
start_openbox
convert -size 1280x720 xc:'#808080' root.png
display -window root root.png || true
sleep 0.3

hint_shown() {
  test "$(import -window root png:- | convert - -crop 640x60+320+330 +repage -fill black +opaque white \
    -format '%[fx:maxima.r]' info:)" = 1
}
gl_libraries() {
  awk '{print $6}' "/proc/$1/maps" | grep -E '/(libGL|libEGL|libGLX|libGLdispatch|libgallium|libLLVM|libglapi)[^/]*$|_dri\.so' | sort -u
}

"$BIN" capture --settle 0 >out 2>err &
pid=$!
track "$pid"
wait_for "the overlay window" editor_window
wait_for "the hint" hint_shown
expect_eq "GL libraries in the overlay" "" "$(gl_libraries "$pid")"

xdotool mousemove 400 300
sleep 0.1
xdotool mousedown 1
for p in "500 350" "700 450"; do
  sleep 0.1
  xdotool mousemove $p
done
sleep 0.1
xdotool mouseup 1
sleep 0.5
expect_eq "GL libraries in the editor window" "" "$(gl_libraries "$pid")"
kill "$pid"
