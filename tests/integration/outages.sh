#!/usr/bin/env bash
# Outages around mibagent. A dead log drainer must not stop it: with sitelog killed,
# 200 alarm transitions overflow the Event queue while mibagent keeps checking alarms
# and answering SNMP; the lost lines are counted, and the count reaches the event log
# once a drainer is back. With snmpd down, the traps of alarm transitions are lost:
# reported once when the outage begins and counted when the master is back. Last,
# snmpd goes while a request waits for a stopped mibagent, which must live on to serve
# the next snmpd whatever it then writes to the dropped session.
# main and mibagent on a fresh database, tools/siteprop standing in for the poller.
source "$(dirname "$0")/lib.sh"
snmp_site
errors="$SITE_ROOT/home/admin/log/error.log"

get() { snmpget -v2c -c public -On -Oqv -t 1 -r 1 "$agent" "$1" 2>/dev/null; }

site_start --only snmpd,sitelog,main
pollers_stand_in
check "main declares the controller ready" wait_for 20 word_is usSiteControllerInitComplete $CONTROLLER_READY
check "a jar-voltage property is published" "$bin/siteprop" publish
"$bin/siteprop" set 2200
site_part mibagent
# The HIHI limit of the published property (jar 1.1's voltage), its OID as the index.
hihi=.1.3.6.1.4.1.5591.1.1.1.1.4.16.1.3.6.1.4.1.61937.1.1.1.4.4.1.7.1.1
check "mibagent serves the property over AgentX" wait_for 30 value_is $hihi 2400

kill "$pid_sitelog"; wait "$pid_sitelog" 2>/dev/null
# Every transition waits for the published major count, so each one was checked.
toggle() { "$bin/siteprop" set "$1" && wait_for 10 word_is uiCountOfAnalogMajor "$2"; }
transitions=0
for _ in $(seq 100); do
  toggle 2500 1 || break; transitions=$((transitions + 1))
  toggle 2200 0 || break; transitions=$((transitions + 1))
done
check "200 alarm transitions are checked with the drainer gone ($transitions)" test $transitions -eq 200
check "SNMP GETs are still answered" value_is $hihi 2400
check "mibagent's loop still turns" passes mibagentLoops 2
notices=$(grep -c "could not queue event" "$SITE_ROOT/mibagent.out")
check "the full queue is noticed on the console, not once per line ($notices)" \
  test "$notices" -ge 1 -a "$notices" -le 20

site_part sitelog
dropped_line="System,mibagent dropped [0-9]* lines, Event queue full or missing"
check "the drop count reaches the event log" wait_for 20 grep -q "$dropped_line" "$eventlog"
dropped=$(grep -o "$dropped_line" "$eventlog" | awk '{ n += $3 } END { print n + 0 }')
logged=$(grep -c "Analog Alarm," "$eventlog")
check "every transition is in the event log or counted ($logged logged, $dropped dropped)" \
  test $((logged + dropped)) -eq 200
check "mibagent is alive" kill -0 "$pid_mibagent"
check "and answers" value_is $hihi 2400

# snmpd down: the traps of three transitions go nowhere.
kill "$pid_snmpd"; wait "$pid_snmpd" 2>/dev/null
passes mibagentLoops 200  # mibagent reads the hang-up
lost=0
for value in 2500 2200 2500; do
  toggle $value $([ $value = 2500 ] && echo 1 || echo 0) && lost=$((lost + 1))
done
check "three transitions while snmpd is down ($lost)" test $lost -eq 3
outage_lines() { grep -c "Trap send Failed! no SNMP master" "$errors" 2>/dev/null; }
check "the outage is an error line" wait_for 10 grep -q "Trap send Failed! no SNMP master" "$errors"
passes mibagentLoops 1000  # many more sweeps: no second line
check "one line for the whole outage ($(outage_lines))" test "$(outage_lines)" -eq 1
site_part snmpd
check "the master's return is reported with the lost traps" \
  wait_for 20 grep -q "Trap send Failed! SNMP master back, 3 traps lost, AgentX, Normal" "$errors"
check "mibagent serves the new snmpd" wait_for 20 value_is $hihi 2400

# A request forwarded to mibagent while it is stopped, then snmpd goes.
kill -STOP "$pid_mibagent"
get $hihi >/dev/null
kill "$pid_snmpd"; wait "$pid_snmpd" 2>/dev/null
kill -CONT "$pid_mibagent"
passes mibagentLoops 2000  # it reads the dropped session and goes on
check "mibagent survives the dropped session" kill -0 "$pid_mibagent"
site_part snmpd
check "the same mibagent serves the new snmpd" wait_for 20 value_is $hihi 2400

"$bin/sitectl" shutdown >/dev/null
check "mibagent ends on the shutdown code" wait_for 20 ended "$pid_mibagent"
check "main ends on the shutdown code" wait_for 30 ended "$pid_main"
finish
