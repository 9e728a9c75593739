# Helpers of the tray tests: a private session bus, the test watcher, and
# reading the tray's StatusNotifierItem and menu with gdbus. Source after common.sh.

HELPER=${LUMENKITE_BUILD_DIR:?}/tests/tray_helper
[ -x "$HELPER" ] || fail "missing $HELPER"

# start_bus: a private session bus, exported as DBUS_SESSION_BUS_ADDRESS.
start_bus() {
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
  track "$(sed -n 2p <<<"$out")"
}

# start_watcher LOG: the test watcher, its PID in WATCHER_PID once it owns its name.
start_watcher() {
  "$HELPER" watcher >"$1" &
  WATCHER_PID=$!
  track "$WATCHER_PID"
  wait_for "the watcher" grep -q '^ready$' "$1"
}

# write_config DELAY
write_config() {
  mkdir -p "$XDG_CONFIG_HOME/lumenkite"
  printf 'delay = %s\n' "$1" >"$XDG_CONFIG_HOME/lumenkite/config.toml"
}

# start_tray [EXE]: the tray, PID in TRAY_PID, standard error in $SCRATCH/tray.err.
start_tray() {
  "${1:-$BIN}" tray 2>"$SCRATCH/tray.err" &
  TRAY_PID=$!
  track "$TRAY_PID"
  ITEM=org.kde.StatusNotifierItem-$TRAY_PID-1
}

item_property() {
  gdbus call --session -d "$ITEM" -o /StatusNotifierItem \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}

item_call() {
  gdbus call --session -d "$ITEM" -o /StatusNotifierItem -m "org.kde.StatusNotifierItem.$1" "${@:2}"
}

# The IconPixmap bytes as one hex string.
item_pixmap_hex() {
  item_property IconPixmap | grep -oE '0x[0-9a-f]{2}' | sed 's/^0x//' | tr -d '\n'
  echo
}

has_owner() {
  gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

menu_layout() {
  gdbus call --session -d "$ITEM" -o /MenuBar -m com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'
}

# The menu as "ID<TAB>SHOWN" lines, SHOWN being "-" for a separator, else the
# label with "[x] " or "[ ] " before it for a check item.
menu_items() {
  menu_layout | grep -oE '<\([0-9]+, \{[^}]*\}' | while IFS= read -r child; do
    local id label state
    id=$(sed -E 's/^<\(([0-9]+),.*/\1/' <<<"$child")
    if grep -q "'type': <'separator'>" <<<"$child"; then
      printf '%s\t-\n' "$id"
      continue
    fi
    label=$(sed -nE "s/.*'label': <'([^']*)'>.*/\1/p" <<<"$child")
    if grep -q "'toggle-type': <'checkmark'>" <<<"$child"; then
      state=$(sed -nE "s/.*'toggle-state': <([0-9-]+)>.*/\1/p" <<<"$child")
      if [ "$state" = 1 ]; then label="[x] $label"; else label="[ ] $label"; fi
    fi
    printf '%s\t%s\n' "$id" "$label"
  done
}

menu_shown() { menu_items | cut -f2 | paste -sd'|'; }

menu_id() { menu_items | awk -F'\t' -v want="$1" '$2 == want || $2 == "[x] " want || $2 == "[ ] " want { print $1 }'; }

menu_click() {
  gdbus call --session -d "$ITEM" -o /MenuBar -m com.canonical.dbusmenu.Event -- "$1" clicked '<0>' 0 >/dev/null
}

# The single child of the tray, once it has one.
tray_child() { pgrep -P "$TRAY_PID" | head -n1; }

child_args() { tr '\0' '\n' <"/proc/$1/cmdline" | tail -n +2 | paste -sd' '; }
