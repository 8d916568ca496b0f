#!/usr/bin/env bash
# Lithium packs behind a Modbus interface unit on the whole simulated site (sitesim with
# the MBI plant, snmpd, snmptrapd, main, cellpoll, auxpoll, mibagent): the unit found,
# a Narada pack at device 3 and a Delta pack at device 5 identified, their virtual
# strings and cells served over SNMP with the simulator's values, a cell over its limit
# alarmed and trapped, a silent pack failed and recovered with one event each way, and
# a pack removed and put back without a second virtual string.
source "$(dirname "$0")/lib.sh"
snmp_site

value_is_not() { local v; v=$(get "$1") && [ -n "$v" ] && [ "$v" != "$2" ]; }

site_start --without smtp --plant mbi

check "the MBI is found, once" wait_for 60 events_are "P-Bus MBI 1 found" 1
check "the Narada pack at device 3 is identified" wait_for 90 events_are "MBI 1 device 3 identified as a Narada pack" 1
check "the Delta pack at device 5 is identified" wait_for 90 events_are "MBI 1 device 5 identified as a Delta pack" 1
check "no pack where the plant has none" events_are "MBI 1 device 4 identified" 0

# Pack entity IDs: 1900 + 10 x slot + device.
bat=.1.3.6.1.4.1.61937.1.1.1.4
narada=1913 delta=1915
check "the Narada pack's virtual string is served by name" wait_for 60 value_is $bat.6.1.5.$narada '"Narada Battery Pack 3"'
check "and the Delta pack's" wait_for 60 value_is $bat.6.1.5.$delta '"Delta Battery Pack 5"'
check "Narada pack voltage 52.8 V" wait_for 60 value_is $bat.6.1.6.$narada 528
check "Narada state of charge 80 %" wait_for 30 value_is $bat.6.1.32.$narada 80
check "Delta pack voltage 51.2 V" wait_for 60 value_is $bat.6.1.6.$delta 512
check "Delta state of charge 64 %" wait_for 30 value_is $bat.6.1.32.$delta 64
check "Delta discharging 2 A" wait_for 30 value_is $bat.6.1.11.$delta 2
check "Delta maker recorded" wait_for 30 value_is $bat.6.1.26.$delta '"Delta"'
check "a Narada cell: 3.30 V" wait_for 30 value_is $bat.7.1.7.$narada.1 330
check "a Delta cell set apart: 3.25 V" wait_for 30 value_is $bat.7.1.7.$delta.2 325
check "a Narada cell temperature: 25 degC" wait_for 30 value_is $bat.7.1.8.$narada.1 25

# A cell over its limit: its alarms switched on (SCTE HMS enable column, all four
# limits), the cell driven to 3.90 V (HIHI 3.70 V).
cell_oid=1.3.6.1.4.1.61937.1.1.1.4.7.1.7.$narada.4
check "the cell's alarms are switched on" \
  snmpset -v2c -c private -On -t 1 -r 1 "$agent" .1.3.6.1.4.1.5591.1.1.1.1.2.16.$cell_oid x 0F
"$bin/simctl" pack 1 3 set cell4 3.9 >/dev/null
check "the cell reads 3.90 V" wait_for 60 value_is .$cell_oid 390
alarmed() { "$bin/siteprop" alarms | grep -q "^$cell_oid 390 2"; }
check "the cell is alarmed HIHI" wait_for 60 alarmed
check "and trapped with its OID" wait_for 30 grep -q "OID: .$cell_oid" "$traplog"
"$bin/simctl" pack 1 3 set cell4 3.3 >/dev/null

# A silent pack: failed once after its run of errors, its readings no value, back once.
"$bin/simctl" pack 1 5 set fault silent >/dev/null
check "a silent pack is reported failed" wait_for 120 events_are "MBI 1 Delta pack 5 communication failed" 1
check "its voltage is no longer the stale reading" wait_for 10 value_is_not $bat.6.1.6.$delta 512
check "its virtual string shows the communication fault" value_is $bat.6.1.14.$delta 2
check "the other pack is read on" value_is $bat.6.1.6.$narada 528
passes auxPollTaskLoops 10  # more polls of the silent pack
check "one failure event, not one per poll" events_are "MBI 1 Delta pack 5 communication failed" 1
"$bin/simctl" pack 1 5 set fault none >/dev/null
check "the pack is reported back" wait_for 120 events_are "MBI 1 Delta pack 5 communication restored" 1
check "with its readings" wait_for 30 value_is $bat.6.1.6.$delta 512
passes auxPollTaskLoops 10
check "one recovery event" events_are "MBI 1 Delta pack 5 communication restored" 1

# A pack taken off the line and put back: the same virtual string, not a second one.
"$bin/simctl" pack 1 3 remove >/dev/null
check "a removed pack is reported failed" wait_for 120 events_are "MBI 1 Narada pack 3 communication failed" 1
"$bin/simctl" pack 1 3 add narada >/dev/null
check "and back once put back" wait_for 180 events_are "MBI 1 Narada pack 3 communication restored" 1
check "its readings return" wait_for 60 value_is $bat.6.1.6.$narada 528
snmpwalk -v2c -c public -On -t 2 "$agent" $bat.6.1.5 >"$SITE_ROOT/walk.txt" 2>&1
check "exactly the two pack virtual strings" \
  diff <(cut -d' ' -f1,4- "$SITE_ROOT/walk.txt") <(printf '%s\n' "$bat.6.1.5.$narada \"Narada Battery Pack 3\"" "$bat.6.1.5.$delta \"Delta Battery Pack 5\"")
check "auxpoll is still running" word_is auxPollTaskInitComplete $LOOP_RUNNING

shutdown_site
finish
