#!/usr/bin/env bash
# main's supervision on a running site: sitelog publishes the logging process's words;
# maintenance mode is set over SNMP and ends by itself after its timeout; cellpoll is
# killed and the process monitor restarts the controller (the simulated reboot, main's
# status 100) no earlier and no later than its limit allows, with the reason in the
# event and error logs. The controller clock runs at SITE_CLOCK_SCALE (a controller
# minute in 3 s), the waits at SITE_TIME_SCALE.
source "$(dirname "$0")/lib.sh"
clock=0.05
export SITE_CLOCK_SCALE=$clock
snmp_site
logs="$SITE_ROOT/home/admin/log"
mkdir -p "$logs"

controller_seconds() { awk -v s="$1" -v c="$clock" 'BEGIN { printf "%d", s / c }'; }

site_start --without smtp --plant small
check "sitelog reports its loop running" wait_for 10 word_is loggingTaskInitComplete $LOOP_RUNNING
check "and counts its loops" passes loggingTaskLoops 2
check "mibagent registers with snmpd (its start trap arrives)" wait_for 30 start_trap_arrived

# Maintenance mode: off, a timeout of 240 minutes by default; on for one minute.
bat=.1.3.6.1.4.1.61937.1.1.1.4
check "maintenance mode is off" value_is $bat.20.0 1
check "its timeout is 240 minutes" value_is $bat.21.0 240
setint $bat.21.0 481 >"$SITE_ROOT/set-timeout.out" 2>&1
check "a timeout of 481 minutes is refused" grep -qiE "wrongValue|badValue" "$SITE_ROOT/set-timeout.out"
check "a timeout of one minute is taken" setint $bat.21.0 1
check "maintenance mode is switched on" setint $bat.20.0 2
started=$SECONDS
check "it reads on" value_is $bat.20.0 2
check "it ends by itself" wait_for 60 value_is $bat.20.0 1
took=$((SECONDS - started))
check "after its minute, not before ($took s for $(controller_seconds $took) controller seconds)" \
  test "$took" -ge "$(awk -v c="$clock" 'BEGIN { printf "%d", 60 * c }')"
check "the end is in the debug log" wait_for 10 grep -q "System,Maintenance Mode End, Timeout" "$logs/debug.log"
check "no minutes remain" value_is $bat.22.0 0

# The process monitor: cellpoll stops. Its counter is last seen to change at the
# first even-minute check after the kill (within 120 controller seconds), and the
# restart comes at the first check more than 1200 s after that: between 1320 and 1440
# controller seconds after the kill.
kill "$pid_cellpoll"
killed=$SECONDS
check "cellpoll has ended" wait_for 30 ended "$pid_cellpoll"
early=$(awk -v c="$clock" 'BEGIN { printf "%d", 1200 * c }')
late=$(awk -v c="$clock" 'BEGIN { printf "%d", 1440 * c + 30 }')
[ $((early - (SECONDS - killed))) -gt 0 ] && sleep $((early - (SECONDS - killed)))
check "no restart within its limit (1200 controller seconds)" word_is uiControllerResetRequired 0
check "the process monitor asks for a controller restart in time" \
  wait_for $((late - (SECONDS - killed))) word_is uiControllerResetRequired $((0x67CCCF69))
check "main ends with the simulated reboot" wait_for 30 ended "$pid_main"
wait "$pid_main"; status=$?
check "its status is the reboot's (100), which the site runner turns into a restart" test "$status" -eq 100
check "the event log tells why" grep -q "System,Process Monitor,Cell Poll Process stopped,Controller will be restarted" "$logs/event.log"
check "the error log has the failure" grep -q "Cell Poll Process Failed! Controller will be restarted" "$logs/error.log"
others_ended() { ended "$pid_auxpoll" && ended "$pid_mibagent"; }
check "auxpoll and mibagent stop with the controller" wait_for 30 others_ended
finish
