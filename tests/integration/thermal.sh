#!/usr/bin/env bash
# Thermal group 1 on the simulated site, from the thermal setup sample: main applies
# the file and restarts the site, which waits for the thermal system before it is
# ready. Probe 1 and the string current raised through the runaway condition pulse the
# breaker relay of ROM 1 once (the simulator counts it), with the runaway trap and the
# events; lowered again, the runaway status returns to normal. A probe that fails
# while the current is high trips nothing. Probe 2 held above its HIHI limit opens the
# breaker once more (high-temperature disconnect). The controller clock runs five
# times as fast, so the two-minute confirmation takes 24 s.
# Usage: thermal.sh BINDIR
source "$(dirname "$0")/lib.sh"
sample="$top/sim/setups/thermal.csv"
out="$SITE_ROOT/site.out"
snmp_site

# The breaker episodes are timed on the controller clock against cellpoll's passes:
# at the shortest reply limits a second high-temperature pulse was seen, so 0.3.
"$top/scripts/site" --bin "$bin" --root "$SITE_ROOT" --time-scale "$SITE_TIME_SCALE" \
  --bus-wait 0.3 --clock-scale 0.2 --setup "$sample" >"$out" 2>&1 &
children+=($!)

main_started_again() { [ "$(grep -c "started main" "$out")" -ge 2 ]; }
check "main applies the setup file and the site restarts" \
  wait_for 240 grep -q "controller restart (simulated board reboot)" "$out"
check "the restarted site starts main again" wait_for 60 main_started_again
check "the restarted controller is ready" wait_for 240 word_is usSiteControllerInitComplete $CONTROLLER_READY
check "after the thermal system signalled" word_is usThermalinkInitialized $((0xAAAA))

tk=.1.3.6.1.4.1.61937.1.3.2.1
group=$tk.3.1
probe=$tk.4.1
check "SNMP answers" wait_for 60 value_is $tk.1.0 1
number() { [[ $1 =~ ^-?[0-9]+$ ]]; }
ambient_near() { local t; t=$(get $group.4.1); number "$t" && near "$t" 230 5; }
check "group 1 reads its ambient sensor (23 degC)" wait_for 60 ambient_near
check "the ambient sensor is good" value_is $group.5.1 1
check "both probes of group 1 are served and good" \
  bash -c "$(declare -f get value_is); agent=$agent; value_is $probe.7.1.1 1 && value_is $probe.7.1.2 1"
check "no thermal runaway" value_is $group.13.1 1

# The thermal subtree through the MIB module: every served object has its name.
snmpwalk -v2c -c public -M "$top/mibs" -m ALL -t 2 "$agent" $tk >"$SITE_ROOT/thermal-walk.txt" \
  2>"$SITE_ROOT/thermal-walk.err"
unnamed=$(grep -v '^ZUL-SITE-CONTROLLER-MIB::zulThermalink' "$SITE_ROOT/thermal-walk.txt" | head -3)
check "the named walk covers both probes of group 1" \
  test "$(grep -c '^ZUL-SITE-CONTROLLER-MIB::zulThermalinkTemperatureName\.1\.' "$SITE_ROOT/thermal-walk.txt")" -eq 2
check "every thermal object resolves to a name${unnamed:+: $unnamed}" test -z "$unnamed"
check "and the module loads without a warning" test ! -s "$SITE_ROOT/thermal-walk.err"
# A limit set over SNMP is range-checked and reaches the group's file.
setint $group.7.1 1001 >"$SITE_ROOT/set-limit.out" 2>&1
check "a critical-event temperature of 100.1 degC is refused" grep -qiE "wrongValue|badValue" "$SITE_ROOT/set-limit.out"
mainout="$SITE_ROOT/var/log/main.out"
updates_before=$(grep -c "Update group 1 file" "$mainout")
check "one of 35.0 degC is accepted" setint $group.7.1 350
check "and served" value_is $group.7.1 350
group_file_rewritten() { [ "$(grep -c "Update group 1 file" "$mainout")" -gt "$updates_before" ]; }
check "main writes the group file again" wait_for 30 group_file_rewritten

pulses() {  # times relay 1 of ROM 1 was switched on
  "$bin/simctl" show units | awk '$1 == "rom" && $2 == 1 {
    for (i = 3; i < NF; i++) if ($i == "pulses") { split($(i + 1), p, ","); print p[1]; exit } }'
}
relays_are() {
  "$bin/simctl" show units | awk -v want="$1" '$1 == "rom" && $2 == 1 {
    for (i = 3; i < NF; i++) if ($i == "relays") exit !($(i + 1) == want); exit 1 }'
}
pulses_are() { [ "$(pulses)" = "$1" ]; }
check "the breaker has not been pulsed" pulses_are 0

# Thermal runaway: probe 1 at 40 degC, 17 above the ambient (limit 10), and 15 A of
# float current (limit 10 A).
"$bin/simctl" unit rim 1 set in2 3.25 >/dev/null
"$bin/simctl" unit fcs 1 set current 15 >/dev/null
check "thermal runaway is declared" wait_for 90 value_is $group.13.1 2
check "the breaker relay at ROM 1 is pulsed" wait_for 60 pulses_are 1
runaway_trap() { grep -qE "zulThermalinkGroupThermalRunawayStatus\.1|61937\.1\.3\.2\.1\.3\.1\.13\.1" "$traplog"; }
check "the runaway trap arrives" wait_for 60 runaway_trap
check "the event log has the breaker opening" wait_for 30 \
  grep -q "Open Circuit Breaker - Thermal Runaway, Group 1, ROM 1, Output 1" "$eventlog"
check "the relay is released after its pulse" wait_for 60 relays_are 0x0
sleep 5  # controller time (the clock runs at SITE_CLOCK_SCALE): no second pulse meanwhile
check "one pulse and one event for the episode" \
  bash -c "[ \"\$($(declare -f pulses); bin=$bin; pulses)\" = 1 ] && [ \$(grep -c 'Thermal Runaway, Group 1' '$eventlog') -eq 1 ]"

"$bin/simctl" unit rim 1 set in2 0 >/dev/null
"$bin/simctl" unit fcs 1 set current 0.5 >/dev/null
check "lowered: the runaway status returns to normal" wait_for 90 value_is $group.13.1 1
check "no further pulse" pulses_are 1

# A probe that fails while the current is high: no trip.
"$bin/simctl" unit rim 1 set in2 12 >/dev/null
"$bin/simctl" unit fcs 1 set current 15 >/dev/null
check "the open probe reads failed" wait_for 60 value_is $probe.7.1.1 2
sleep 10
check "no runaway on a failed probe" value_is $group.13.1 1
check "and no pulse" pulses_are 1
"$bin/simctl" unit rim 1 set in2 0 >/dev/null
"$bin/simctl" unit fcs 1 set current 0.5 >/dev/null
check "the probe is good again" wait_for 60 value_is $probe.7.1.1 1

# High-temperature disconnect: probe 2 at 60 degC, over its enabled HIHI of 50.
"$bin/simctl" unit rim 1 set in3 7.10 >/dev/null
probe_hot() { local t; t=$(get $probe.6.1.2); number "$t" && [ "$t" -gt 500 ]; }
check "probe 2 reads above 50 degC" wait_for 60 probe_hot
check "two minutes of HIHI pulse the breaker again" wait_for 150 pulses_are 2
check "the event log has the high-temperature disconnect" wait_for 30 \
  grep -q "Open Circuit Breaker - High Temperature Disconnect, Group 1, ROM 1, Output 1" "$eventlog"
check "the relay is released after its pulse" wait_for 60 relays_are 0x0
sleep 5
check "one pulse while HIHI lasts" pulses_are 2
check "no runaway meanwhile (low current)" value_is $group.13.1 1
"$bin/simctl" unit rim 1 set in3 0 >/dev/null
probe_cool() { local t; t=$(get $probe.6.1.2); number "$t" && [ "$t" -lt 300 ]; }
check "probe 2 cools down" wait_for 60 probe_cool
finish
