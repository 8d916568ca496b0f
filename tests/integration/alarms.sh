#!/usr/bin/env bash
# Alarm checking end to end: main and mibagent on a fresh database, one jar-voltage
# property driven above its HIHI limit and back (tools/siteprop stands in for the
# battery-sensor poller), a restart of mibagent with the alarm standing.
source "$(dirname "$0")/lib.sh"

mkdir -p "$SITE_ROOT/home/admin/log"
site_start --only sitelog,main
pollers_stand_in
check "main declares the controller ready" wait_for 20 word_is usSiteControllerInitComplete $CONTROLLER_READY
check "a jar-voltage property is published" "$bin/siteprop" publish
"$bin/siteprop" set 2200

site_part mibagent
check "mibagent marks its loop as running" wait_for 20 word_is mibagentInitComplete $LOOP_RUNNING
check "mibagent leaves its wait for main" wait_for 20 grep -q "AgentX Initialized" "$SITE_ROOT/mibagent.out"

listed() { "$bin/siteprop" alarms | wc -l; }
status_is() { [ "$(grep -o 'ControllerStatus [0-9]*' "$SITE_ROOT/main.out" | tail -1)" = "ControllerStatus $1" ]; }

check "nothing is logged while the value is within its limits" test "$("$bin/siteprop" log | wc -l)" -eq 0
"$bin/siteprop" set 2500
check "a HIHI entry appears in the alarm log" wait_for 20 log_has 2
check "the published major total follows" wait_for 20 word_is uiCountOfAnalogMajor 1
check "the controller status shows a major alarm" wait_for 20 status_is 2
passes mibagentLoops 1000  # many more sweeps: the alarm must not be logged again
check "exactly one HIHI entry in the alarm log" test "$(log_count 2)" -eq 1
check "exactly one listing in the current alarm table, state 2" bash -c "[ \"\$('$bin/siteprop' alarms)\" = '1.3.6.1.4.1.61937.1.1.1.4.4.1.7.1.1 2500 2' ]"
check "exactly one HIHI line in the event log" wait_for 10 test "$(events "Analog Alarm,.*,HIHI,")" -eq 1

"$bin/siteprop" set 2200
check "a nominal entry follows" wait_for 20 log_has 1
check "the published major total drops" wait_for 20 word_is uiCountOfAnalogMajor 0
check "the controller status is back to normal" wait_for 20 status_is 6
passes mibagentLoops 1000
check "exactly one nominal entry in the alarm log" test "$(log_count 1)" -eq 1
check "the current alarm table is empty" test "$(listed)" -eq 0
check "exactly one nominal line in the event log" wait_for 10 test "$(events "Analog Alarm,.*,Nom,")" -eq 1

# A restart with the alarm standing: the fresh log lists it once, no more.
"$bin/siteprop" set 2500
check "the alarm stands again" wait_for 20 word_is uiCountOfAnalogMajor 1
kill -INT $pid_mibagent; wait $pid_mibagent; status=$?
check "mibagent ends on SIGINT with status 0" test $status -eq 0
site_part mibagent
check "the restarted mibagent runs" wait_for 20 grep -q "AlarmDetectionControl 3" "$SITE_ROOT/mibagent.out"
check "the standing alarm is regenerated into the fresh log" wait_for 20 log_has 2
passes mibagentLoops 1000
check "the regenerated log holds that one entry only" test "$("$bin/siteprop" log | wc -l)" -eq 1
check "the alarm is listed once" test "$(listed)" -eq 1
check "the major total stays" word_is uiCountOfAnalogMajor 1

"$bin/mibagent" --foreground >"$SITE_ROOT/mibagent2.out" 2>&1; status=$?
check "a second mibagent exits with status 1" test $status -eq 1
check "a second mibagent says it is already running" grep -q "mibagent is already running" "$SITE_ROOT/mibagent2.out"

"$bin/sitectl" set uiTestTrapState 1
check "the test-trap request is answered" wait_for 10 word_is uiTestTrapState 2

"$bin/sitectl" shutdown
wait $pid_mibagent; status=$?
check "mibagent ends on the shutdown code with status 0" test $status -eq 0
check "mibagent reports its end" grep -q "mibagent.main() Shutting down" "$SITE_ROOT/mibagent.out"
wait $pid_main
finish
