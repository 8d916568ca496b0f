#!/usr/bin/env bash
# The site runner (scripts/site) at a controller restart with a daemon stopped by
# SIGSTOP: the stopped daemon is ended like a dead one and every daemon starts again,
# instead of the runner waiting on it for ever.
# Usage: runner.sh BINDIR
source "$(dirname "$0")/lib.sh"
out="$SITE_ROOT/site.out"
snmp_site

"$top/scripts/site" --bin "$bin" --root "$SITE_ROOT" --time-scale "$SITE_TIME_SCALE" \
  --bus-wait "$SITE_BUS_WAIT_SCALE" >"$out" 2>&1 &
site_pid=$!
children+=($site_pid)
check "the controller is ready" wait_for 300 word_is usSiteControllerInitComplete $CONTROLLER_READY
# This site's daemon of that name: other scenarios' daemons run beside it on the host.
pid_of() {
  local p q
  for p in $(pgrep -x "$1"); do
    q=$p
    while [ -n "$q" ] && [ "$q" -gt 1 ]; do
      if [ "$q" = "$site_pid" ]; then echo "$p"; return; fi
      q=$(awk '{ print $4 }' "/proc/$q/stat" 2>/dev/null)
    done
  done
}
stopped_pid=$(pid_of auxpoll)
check "auxpoll runs" test -n "$stopped_pid"
kill -STOP "$stopped_pid"
"$bin/sitectl" reset >/dev/null
check "main restarts the controller" wait_for 120 grep -q "controller restart (simulated board reboot)" "$out"
check "the stopped auxpoll is ended" wait_for 60 grep -q "auxpoll is stopped (not running): ending it" "$out"
check "and gone" wait_for 10 bash -c "! kill -0 $stopped_pid 2>/dev/null"
main_started_again() { [ "$(grep -c "started main" "$out")" -ge 2 ]; }
check "every daemon starts again" wait_for 120 main_started_again
new_auxpoll() { local p; p=$(pid_of auxpoll); [ -n "$p" ] && [ "$p" != "$stopped_pid" ]; }
check "a new auxpoll runs" wait_for 60 new_auxpoll
check "the restarted controller is ready" wait_for 300 word_is usSiteControllerInitComplete $CONTROLLER_READY

shutdown_site
finish
