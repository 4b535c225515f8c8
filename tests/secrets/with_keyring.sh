#!/bin/sh
# Runs a command inside a private D-Bus session with its own unlocked
# gnome-keyring, in throw-away HOME and XDG folders, so tests never see or
# touch the user's keyring and the daemon ends with the session.
set -eu
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tovani-keyring-XXXXXX")
# The daemon may still be writing its keyring file as the session ends.
cleanup() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$tmp" 2>/dev/null && return 0
    sleep 0.2
  done
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
       XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DISPLAY WAYLAND_DISPLAY
# Inside the session: start the daemon in the foreground (it creates and
# unlocks the "login" keyring with the password on its input), wait until it
# owns the Secret Service name, run the command, then stop the daemon.
inner='
printf %s tovani-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$daemon" 2>/dev/null; then
    echo "gnome-keyring-daemon did not start" >&2
    kill "$daemon" 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
status=0
"$@" || status=$?
kill "$daemon" 2>/dev/null
wait "$daemon" 2>/dev/null
exit "$status"
'
status=0
dbus-run-session -- sh -c "$inner" sh "$@" || status=$?
exit "$status"
