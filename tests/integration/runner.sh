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
children+=($!)
check "the controller is ready" wait_for 300 word_is usSiteControllerInitComplete $CONTROLLER_READY
pid_of() { pgrep -x "$1" | head -1; }
stopped_pid=$(pid_of auxpoll)
check "auxpoll runs" test -n "$stopped_pid"
kill -STOP "$stopped_pid"
"$bin/sitectl" reset >/dev/null
check "main restarts the controller" wait_for 120 grep -q "controller restart (simulated board reboot)" "$out"
check "the stopped auxpoll is ended" wait_for 60 grep -q "auxpoll is stopped (not running): ending it" "$out"
check "and gone" wait_for 10 bash -c "! kill -0 $stopped_pid 2>/dev/null"
main_started_again() { [ "$(grep -c "started main" "$out")" -ge 2 ]; }
check "every daemon starts again" wait_for 120 main_started_again
check "a new auxpoll runs" wait_for 60 bash -c "p=\$(pgrep -x auxpoll | head -1); [ -n \"\$p\" ] && [ \"\$p\" != $stopped_pid ]"
check "the restarted controller is ready" wait_for 300 word_is usSiteControllerInitComplete $CONTROLLER_READY

shutdown_site
finish
