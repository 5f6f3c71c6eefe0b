#!/usr/bin/env bash
# Runs the tray probe on a private session bus of its own: a dbus-daemon started here, with
# its socket in a temporary folder, and stopped by its PID afterwards.
set -u
probe="$1"
shift  # the rest goes to the probe
work="$(mktemp -d)"
bus_pid=""
cleanup() {
    if [ -n "$bus_pid" ]; then
        kill "$bus_pid" 2>/dev/null
        wait "$bus_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

dbus-daemon --session --nofork --address="unix:dir=$work" --print-address=3 \
    3>"$work/address" &
bus_pid=$!
address=""
for _ in $(seq 100); do
    address="$(head -n 1 "$work/address" 2>/dev/null)"
    [ -n "$address" ] && break
    sleep 0.05
done
[ -n "$address" ] || { echo "tray: FAILED the private bus did not start"; exit 1; }

DBUS_SESSION_BUS_ADDRESS="$address" timeout 60 "$probe" "$@"
