#!/usr/bin/env bash
# Remote units on the whole simulated site (sitesim's small plant, snmpd, snmptrapd, the
# log drainer and the four daemons): every unit of the plant found and served in the
# remote-unit tables; an input of an input unit that changes raises its discrete alarm
# (alarm log, trap, event) and clears it; a relay SET over SNMP reaches the output unit;
# the float current of the strings, a discharge the current unit flags taken as the
# string's discharge; the measured ripple current on the jars; a silent unit reported
# once each way; the front-panel words shifted out.
source "$(dirname "$0")/lib.sh"
snmp_site

site_start --without smtp --plant small --args auxpoll --probe-every-pass
check "mibagent registers with snmpd" wait_for 30 start_trap_arrived

units=("RIM 1" "RIM 2" "ROM 1" "FCS 1" "FCS 2" "UGM 1")
all_found() {
  local unit
  for unit in "${units[@]}"; do events_are "P-Bus $unit found" 1 || return 1; done
}
check "every unit of the plant is found, once each" wait_for 60 all_found

# The remote-unit tables: each unit in the unit table, its inputs, outputs, current
# and ground rows in theirs, in walk order.
ru=.1.3.6.1.4.1.61937.1.1.1.5.1
walk_units() {
  snmpwalk -v2c -c public -On -t 2 "$agent" $ru >"$SITE_ROOT/units.txt" 2>"$SITE_ROOT/walk.err"
}
column_rows() {  # column_rows TABLE COLUMN: the instances of the column, in walk order
  grep "^$ru.$1.1.1.$2\\." "$SITE_ROOT/units.txt" | cut -d' ' -f1 | sed "s/^$ru.$1.1.1.$2.//" | tr '\n' ' '
}
walked() {
  walk_units && [ "$(column_rows 1 1)" = "111 112 121 131 132 141 " ]
}
check "the unit table lists every unit" wait_for 30 walked
check "the walk never goes back" bash -c "! grep -qi 'not increasing' '$SITE_ROOT/walk.err'"
check "every input of both input units" \
  test "$(column_rows 2 4)" = "111.1 111.2 111.3 111.4 111.5 111.6 112.1 112.2 112.3 112.4 112.5 112.6 "
check "every relay of the output unit" test "$(column_rows 3 8)" = "121.1 121.2 121.3 121.4 "
check "the ground monitor" test "$(column_rows 4 4)" = "141 "
check "both float-current units" test "$(column_rows 5 1)" = "131 132 "
check "the units are polled (poll counts served)" bash -c "[ \$(snmpget -v2c -c public -Oqv $agent $ru.1.1.1.7.111) -gt 0 ]"

# An input change: input 1 of RIM 1 is a contact (mode 1); the operator makes its
# high state a major alarm, the simulator raises the input above the threshold.
input=$ru.2.1.1.4.111.1
discrete=.1.3.6.1.4.1.5591.1.1.3.1
check "the operator makes input 1.1's high state a major alarm" setint $discrete.3.18$input.2 2
check "the input is low" value_is $input 1
"$bin/simctl" unit rim 1 set in1 24 >/dev/null
check "the high input is served" wait_for 30 value_is $input 2
check "a major entry in the alarm log" wait_for 30 log_has 6 $input
check "the major trap arrives" wait_for 10 trap_for $input 6
check "the event log has the alarm" wait_for 10 bash -c "grep -q 'Discrete Alarm,${input#.},2,DisMaj' '$eventlog'"
"$bin/simctl" unit rim 1 set in1 0 >/dev/null
check "low again: a nominal entry follows" wait_for 30 log_has 1 $input
check "the clear trap arrives" wait_for 10 trap_for $input 1
passes mibagentLoops 500  # many more alarm sweeps: nothing may be logged twice
check "one major entry, one nominal entry" test "$(log_count 6 $input) $(log_count 1 $input)" = "1 1"

# A relay asked for over SNMP: the output unit drives it, and its state is served.
relay=$ru.3.1.1
relays_are() {
  "$bin/simctl" show units | awk -v want="$1" '$1 == "rom" && $2 == 1 {
    for (i = 3; i < NF; i++) if ($i == "relays") exit !($(i + 1) == want); exit 1 }'
}
check "relay 2 of ROM 1 is asked for" setint $relay.7.121.2 2
check "the output unit drives it" wait_for 30 relays_are 0x2
check "its present state is served" wait_for 30 value_is $relay.8.121.2 2
check "released over SNMP" setint $relay.7.121.2 1
check "the output unit releases it" wait_for 30 relays_are 0x0

# Smoothing: once the site is ready a unit's reading moves toward a nearby new value one
# unit a poll, as the jars' do, and holds within one unit of it; a far jump is taken
# at once.
temperature=$ru.1.1.1.3.111
"$bin/simctl" unit rim 1 set temp 30 >/dev/null
check "RIM 1 at 30 degC (a far jump, taken at once)" wait_for 30 value_is $temperature 30
"$bin/simctl" unit rim 1 set temp 33 >/dev/null
seen=""
for _ in $(seq 1 300); do
  t=$(get $temperature)
  case " $seen " in *" $t "*) ;; *) seen="$seen $t" ;; esac
  [ "$t" = 32 ] && break
  sleep 0.1
done
check "30 -> 33 degC is served as 31, then 32 (seen:$seen)" test "$seen" = " 30 31 32"
passes auxPollTaskLoops 4
check "and holds at 32, within one degree" value_is $temperature 32

# Float current, discharge and ripple, from the float-current units to the strings.
check "the 0.5 A of FCS 1 is string 1's current (0.01 A)" wait_for 90 string_is 1 sZulBatStringFloatCurrent 50
check "string 2 is not discharging" string_is 2 usZulBatStringDischargeStatus 1
"$bin/simctl" unit fcs 2 set current -40 >/dev/null
check "a flagged discharge is the string's discharge" wait_for 120 string_is 2 usZulBatStringDischargeStatus 2
check "detected by the float-current sensor (1)" string_is 2 ucZulBatStringDischargeDetectedBy 1
"$bin/simctl" unit fcs 2 set current 0.5 >/dev/null
check "the discharge ends with the current" wait_for 120 string_is 2 usZulBatStringDischargeStatus 1

jar() { "$bin/sitectl" jar 1 3 get "$1" 2>/dev/null; }
measured() { local r; r=$(string_field 1 usZulBatStringRippleCurrentHiRes); [ "$r" -gt 0 ] && [ "$r" != 32100 ]; }
check "FCS 1 has measured ripple for string 1" wait_for 60 measured
no_ripple_voltage() { [ "$(jar usZulBatJarRippleVoltage)" = 32100 ]; }
check "a jar without admittance has no ripple voltage" wait_for 30 no_ripple_voltage
"$bin/sitectl" jar 1 3 set usZulBatJarAdmittance 3000 >/dev/null
ripple_expected() {
  local hires; hires=$(string_field 1 usZulBatStringRippleCurrentHiRes)
  echo $(( (1000000 / 3000) * hires / 100 ))
}
ripple_on_jar() { [ "$(jar usZulBatJarRippleVoltage)" = "$(ripple_expected)" ] && [ "$(jar usZulBatJarRippleVoltage)" != 32100 ]; }
check "with an admittance the jar shows the measured ripple as voltage" wait_for 60 ripple_on_jar

# A silent unit: one failure event after its run of errors, one recovery event.
"$bin/simctl" unit rim 2 fault silent >/dev/null
check "a silent unit is reported failed" wait_for 60 events_are "P-Bus RIM 2 communication failed" 1
check "its communication status is served as failed (2)" wait_for 30 value_is .1.3.6.1.4.1.61937.1.2.1.1.1.1.1.112 2
passes auxPollTaskLoops 10  # more polls of the silent unit
check "one failure event, not one per poll" events_are "P-Bus RIM 2 communication failed" 1
"$bin/simctl" unit rim 2 fault none >/dev/null
check "the unit is reported back" wait_for 30 events_are "P-Bus RIM 2 communication restored" 1
passes auxPollTaskLoops 10
check "one recovery event" events_are "P-Bus RIM 2 communication restored" 1
check "no other report of RIM 2 in the event log" test "$(events 'RIM 2')" -eq 3

# The front panel: the words main and cellpoll set are shifted out by auxpoll.
panel="$SITE_ROOT/var/run/front-panel"
check "the panel words are shifted out" wait_for 30 word_is spiInitialized 1
check "and the simulated panel holds them" test -s "$panel"
lit_port() { local w; w=$(cut -d' ' -f3 "$panel"); [ $(( w & 0xFFF )) -ne $((0xFFF)) ]; }
check "a port LED is lit on the panel" wait_for 30 lit_port
finish
