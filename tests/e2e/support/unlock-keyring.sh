# Sourced by the scripts that run the real host in a private D-Bus session
# (the native tests, the presenter benchmark): starts an unlocked throwaway
# keyring for the credential store and waits until it answers.
# Usage: unlock_test_keyring <password> <attribute name for the warm-up secret>

unlock_test_keyring() {
  local password="$1" attribute="$2" attempt replace ready
  # The login collection appears a moment after the unlock; nothing may race
  # it, so wait until a secret can be stored and read back. If the unlocking
  # daemon never took the Secret Service name, a lookup makes D-Bus start a
  # second, locked daemon that can only prompt; so the name is awaited before
  # any lookup, and the daemon replaced once if it stays locked.
  for attempt in 1 2; do
    replace=""
    [ "$attempt" = 2 ] && replace="--replace"
    eval "$(printf '%s\n' "$password" | gnome-keyring-daemon $replace --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    for _ in $(seq 50); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
      sleep 0.1
    done
    ready=""
    for _ in $(seq 50); do
      if printf 'ready' | secret-tool store --label="Orlavex $attribute warm-up" "$attribute" warm-up 2>/dev/null &&
         [ "$(secret-tool lookup "$attribute" warm-up 2>/dev/null)" = ready ]; then
        secret-tool clear "$attribute" warm-up
        ready=1
        break
      fi
      sleep 0.2
    done
    [ -n "$ready" ] && return 0
    echo "the test keyring did not unlock (attempt $attempt)" >&2
  done
  return 1
}
