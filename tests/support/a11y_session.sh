# Sourced (bash) by the tests that drive a window through AT-SPI inside a
# virtual display with a private session bus.

# Exits 77 (skipped) unless the display and accessibility tools, every tool
# named in the arguments and python3-pyatspi are installed.
a11y_require() {
  local tool
  for tool in xvfb-run dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher \
      /usr/bin/python3 "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
  if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "skipped: python3-pyatspi is not installed"
    exit 77
  fi
}

# Succeeds once the session bus has an owner for the name $1 (at most 10 s).
a11y_wait_for_name() {
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Once the bus is started, the window under test ($app, once set) and the
# helper processes (a11y_pids) are ended when the session script exits.
app=""
a11y_pids=()
a11y_cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ ${#a11y_pids[@]} -gt 0 ] && kill "${a11y_pids[@]}" 2>/dev/null
  wait 2>/dev/null
}

# Starts the accessibility bus, logging to $1, and waits for it; exits 1
# with the log when it does not come up.
a11y_start_bus() {
  trap a11y_cleanup EXIT
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$1" 2>&1 &
  a11y_pids+=($!)
  if ! a11y_wait_for_name org.a11y.Bus; then
    echo "the accessibility bus (org.a11y.Bus) did not start:"
    cat "$1"
    exit 1
  fi
}

# A home, configuration, data and runtime directory of their own under $1;
# git without the machine's configuration or prompts; none of the caller's
# session bus, accessibility bus or the program's start-up settings.
a11y_private_home() {
  mkdir -m 700 "$1/run"
  export HOME="$1/home" XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" XDG_RUNTIME_DIR="$1/run"
  export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
  unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS GIT_CLIENT_SAMPLE GIT_CLIENT_SCREEN \
    GIT_CLIENT_SPLIT GIT_CLIENT_FLAP_OPEN
  mkdir -p "$HOME"
}
