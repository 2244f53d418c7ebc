#!/bin/sh
# Runs a window test with an accessibility bus listening, as on a desktop with a
# screen reader: started by CTest inside `xvfb-run -a dbus-run-session`, it
# brings up the accessibility bus on that private session bus and runs the
# test on the X server with Qt's accessibility bridge switched on.
#   on_accessibility_bus.sh <test program> <arguments...>
set -e
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || launcher=/usr/lib/at-spi2-core/at-spi-bus-launcher
"$launcher" --launch-immediately &
bus_pid=$!
trap 'kill "$bus_pid" 2>/dev/null || true' EXIT
# The bus answers once it is up; the test's bridge asks for it on start.
tries=0
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || { echo "the accessibility bus did not come up" >&2; exit 1; }
  sleep 0.1
done
# The system's Python, which has the D-Bus module the tool uses.
QV_PYTHON=/usr/bin/python3 QV_ACCESSIBILITY_BUS=1 QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$@"
