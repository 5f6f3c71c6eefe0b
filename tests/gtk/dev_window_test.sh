#!/usr/bin/env bash
# The client window of this build (with its sanitizers) under the virtual display: it must
# still run after 15 s, and close with exit status 0 when its window is closed.
set -u
client="$1"
closer="$2"
work="$(mktemp -d)"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# The window's caches and data (fonts, WebKit, the key) go to a home in the work folder.
(cd "$work" && exec env GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 HOME="$work/home" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state" \
    "$client" >"$work/client.log" 2>&1) &
pid=$!
sleep 15
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "dev-window: FAILED (ended by itself with status $? within 15 s)"
    cat "$work/client.log"
    pid=""
    exit 1
fi
"$closer" "$pid" || { echo "dev-window: FAILED (no window to close)"; exit 1; }
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "dev-window: FAILED (still running 10 s after the close)"
    exit 1
fi
wait "$pid"
status=$?
pid=""
if [ "$status" -ne 0 ]; then
    echo "dev-window: FAILED (exit status $status after the close)"
    cat "$work/client.log"
    exit 1
fi
echo "dev-window: passed"
