#!/usr/bin/env bash
# Bank run time on the whole simulated site (sitesim's small plant, snmpd, the four
# daemons): string 1 (eight 12 V jars) put in bank 1 with a model of the sample battery
# specification file; floating, the bank's run time is the table's at the expected load;
# a discharge flagged by the float-current unit, its current measured by an input unit,
# takes the run time from the measured current, and as the simulator pulls the jar
# voltages down the remaining run time follows the falling bank voltage to the cutoff;
# the end of the discharge brings the estimate back. All of it read over SNMP.
source "$(dirname "$0")/lib.sh"
# A controller minute in 6 s: the voltage slope is taken over minutes.
export SITE_CLOCK_SCALE=0.1
snmp_site
mkdir -p "$SITE_ROOT/home/admin/conf"
cp "$top/sim/conf/batterySpecs.csv" "$SITE_ROOT/home/admin/conf/batterySpecs.csv"

site_start --without smtp --plant small --args auxpoll --probe-every-pass
check "mibagent registers with snmpd" wait_for 30 start_trap_arrived

string=.1.3.6.1.4.1.61937.1.1.1.4.3.1
bank=.1.3.6.1.4.1.61937.1.1.1.4.19.1
input=.1.3.6.1.4.1.61937.1.1.1.5.1.2.1.1
settext() { snmpset -v2c -c private -On -t 1 -r 1 "$agent" "$1" s "$2"; }
bank_near() { local v; v=$(get "$bank.$1.1") && [ -n "$v" ] && near "$v" "$2" "$3"; }  # bank_near COLUMN VALUE TOLERANCE
bank_below() { local v; v=$(get "$bank.$1.1") && [ -n "$v" ] && [ "$v" -lt "$2" ]; }
jars() { local j; for j in 1 2 3 4 5 6 7 8; do "$bin/simctl" set 1 "$j" voltage "$1" >/dev/null; done; }

check "string 1 has its eight jars" wait_for 90 string_is 1 usZulBatStringJars 8
check "string 1's battery model is set over SNMP" settext $string.20.1 SR12-105
"$bin/sitectl" string 1 set ucZulBatStringBatteryBank 1 >/dev/null
check "bank 1 comes into being with string 1" wait_for 60 value_is $bank.2.1 1
check "the model is found in batterySpecs.csv" wait_for 30 string_is 1 ucZulBatStringBatSpecFound 2
check "the bank floats" value_is $bank.6.1 1
check "its voltage is the string's (8 x 13.5 V)" wait_for 30 bank_near 4 1080 10
# 50 A: between 62 A (60 min) and 36 A (120 min) of the model, 87 min, 72 Ah.
check "at the expected load of 50 A: 72 Ah" value_is $bank.7.1 72
check "and 86 minutes" value_is $bank.11.1 86
check "the expected load is refused above 10000 A" bash -c "! snmpset -v2c -c private -On -t 1 -r 0 $agent $bank.3.1 i 10001 >/dev/null 2>&1"
check "and set within its range" setint $bank.3.1 50

# The discharge current from input 2 of input unit 1 (analog, 0.1 V for 1 A).
check "string 1's discharge current comes from input unit 1" setint $string.28.1 1
check "its input 2" setint $string.29.1 2
check "which reads analog" setint $input.2.111.2 2
"$bin/simctl" unit rim 1 set in2 6.6 >/dev/null
discharge_current_near() { local v; v=$(string_field 1 sZulBatStringDischargeCurrent) && near "$v" "$1" 2; }
check "the string's discharge current is 66 A" wait_for 60 discharge_current_near 66
check "a current alone is no discharge: the bank keeps its estimate" value_is $bank.11.1 86

"$bin/simctl" unit fcs 1 set current -66 >/dev/null
check "the float-current unit flags the string's discharge" wait_for 120 string_is 1 usZulBatStringDischargeStatus 2
check "the bank discharges" wait_for 30 value_is $bank.6.1 2
check "at its measured 66 A" bank_near 5 66 2
# About 66 A: 80 A lasts 45 min, 62 A 60 min.
check "the run time is the table's at 66 A" wait_for 30 bank_near 9 56 3
at66=$(get $bank.11.1)
check "the remaining run time follows it" near "$at66" 56 4

"$bin/simctl" unit rim 1 set in2 10 >/dev/null
check "the measured current rises to 100 A" wait_for 60 bank_near 5 100 2
# 100 A: between 110 A (30 min) and 80 A (45 min), 35 min.
check "the run time falls with it" wait_for 30 bank_near 9 35 2
check "the remaining run time too" wait_for 30 bank_below 11 37
bank_above() { local v; v=$(get "$bank.$1.1") && [ -n "$v" ] && [ "$v" -gt "$2" ]; }
check "the discharge time counts minutes" wait_for 30 bank_above 12 0

# The jar voltages fall: once the bank is below its open-circuit voltage (101.7 V) the
# slope of the bank voltage gives the time left to the cutoff (84.0 V).
jars 12.6
check "the bank voltage falls to 100.8 V" wait_for 60 bank_near 4 1008 4
sleep 8  # more than a controller minute at each level: the slope is taken over minutes
jars 12.2
check "97.6 V" wait_for 60 bank_near 4 976 4
by_voltage() { local v; v=$(get $bank.11.1) && [ "$v" -lt 30 ]; }
check "the falling voltage shortens the remaining run time" wait_for 60 by_voltage
sleep 8
jars 11.4
check "91.2 V" wait_for 60 bank_near 4 912 4
check "fewer minutes still" wait_for 60 bank_below 11 12
jars 10.4
check "below the cutoff nothing is left" wait_for 60 value_is $bank.11.1 0

"$bin/simctl" unit fcs 1 set current 0.5 >/dev/null
jars 13.5
check "the discharge ends" wait_for 120 value_is $bank.6.1 1
check "the estimate is back" wait_for 30 value_is $bank.11.1 86
check "the discharge time with it" value_is $bank.12.1 0
finish
