#!/usr/bin/env bash
# The whole simulated site end to end: sitesim (a small plant), snmpd and snmptrapd,
# the log drainer, main, cellpoll, auxpoll and mibagent. A jar voltage raised through
# simctl above its HIHI limit is polled, alarmed once (alarm log, current alarm table,
# event log, controller status) and trapped; lowering it clears it the same way. A
# HIHI limit set over SNMP is range-checked, stored in the string's data file by main
# and still there after every daemon has restarted, as is one set on the controller's
# own jar table (stored in the controller I/O file).
# Usage: site.sh BINDIR [--daemons DIR] [--wrapper "COMMAND ARGS"] [--short]
#   --daemons DIR  the four daemons from DIR (another architecture's build); the
#                  simulator, tools and SNMP daemons stay the host's
#   --wrapper CMD  runs each daemon as CMD DAEMON ARGS (an emulator: qemu-arm -L ...)
#   --short        ends once the alarm is raised and cleared and the daemons have stopped
source "$(dirname "$0")/lib.sh"
daemons=$bin
wrapper=""
short=0
shift
while [ $# -gt 0 ]; do
  case "$1" in
    --daemons) daemons=${2:?--daemons needs a directory}; shift 2 ;;
    --wrapper) wrapper=${2:?--wrapper needs a command}; shift 2 ;;
    --short) short=1; shift ;;
    *) echo "site.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
for daemon in main cellpoll auxpoll mibagent; do
  [ -f "$daemons/$daemon" ] || { echo "site.sh: no $daemons/$daemon" >&2; exit 1; }
done
snmp_site

# cellpoll's console turns over at 1 KiB; mibagent starts without the MIBS the scenario
# gives the SNMP tools, as on the board, and must load no module itself.
site_start --without smtp --plant small --daemons "$daemons" --wrapper "$wrapper" \
  --env cellpoll CONSOLE_LOG_CAP_KB=1 --env mibagent "-u MIBS -u MIBDIRS"
check "mibagent registers with snmpd (its start trap arrives)" wait_for 30 start_trap_arrived

bat=.1.3.6.1.4.1.61937.1.1.1.4
jar13=$bat.4.1.7.1.3
check "jar 1.3's voltage is served as polled (13.50 V)" wait_for 10 value_is $jar13 1350
# The host's reader of the database sees what the controller's cellpoll stored (a count
# is 15.6 mV on a 12 V jar).
check "sitestat reads the same jar voltage from the database" near "$(jar_value 1 3 volts)" 13500 16

# One HIHI transition: simctl drives the sensor, cellpoll polls it, mibagent alarms.
listed() { "$bin/siteprop" alarms | grep -c "^${jar13#.} "; }
status_is() { [ "$(grep -o 'ControllerStatus [0-9]*' "$SITE_ROOT/main.out" | tail -1)" = "ControllerStatus $1" ]; }

# Jar-voltage alarms come disabled; the operator enables all four limits of jar 1.3.
enable=.1.3.6.1.4.1.5591.1.1.1.1.2.16${jar13}
check "the operator enables the limits of jar 1.3" snmpset -v2c -c private -On -t 1 -r 0 "$agent" $enable x 0F
"$bin/simctl" set 1 3 voltage 16.5 >/dev/null
check "the raised voltage is polled" wait_for 30 value_is $jar13 1650
check "a HIHI entry appears in the alarm log" wait_for 30 log_has 2 $jar13
check "the jar is listed in the current alarm table" wait_for 10 test "$(listed)" -eq 1
check "the alarm trap arrives with the jar's OID and state HIHI" wait_for 10 trap_for $jar13 2
check "the controller status shows a major alarm" wait_for 30 status_is 2
cycle 3 && passes mibagentLoops 1000  # many more polling cycles and sweeps: nothing may be logged twice
check "exactly one HIHI entry in the alarm log" test "$(log_count 2 $jar13)" -eq 1
check "exactly one HIHI line in the event log" test "$(events "Analog Alarm,.*,HIHI,")" -eq 1
check "still one listing in the current alarm table" test "$(listed)" -eq 1

"$bin/simctl" set 1 3 voltage 13.5 >/dev/null
check "a nominal entry follows" wait_for 30 log_has 1 $jar13
check "the jar leaves the current alarm table" wait_for 10 test "$(listed)" -eq 0
check "the clear trap arrives" wait_for 10 trap_for $jar13 1
check "the controller status is back to normal" wait_for 30 status_is 6
cycle 2 && passes mibagentLoops 1000
check "exactly one nominal entry" test "$(log_count 1 $jar13)" -eq 1
check "exactly one HIHI entry still" test "$(log_count 2 $jar13)" -eq 1

# The consoles: what an operator finds in the .out files of a running controller.
check "mibagent's console holds no net-snmp MIB module warning" \
  bash -c "! grep -qiE 'cannot find module|mib search path' '$SITE_ROOT/mibagent.out'"
check "cellpoll's console moved to cellpoll.out.1 at its 1 KiB cap" test -s "$SITE_ROOT/cellpoll.out.1"
check "one predecessor is kept, no more" test ! -e "$SITE_ROOT/cellpoll.out.2"
check "the current file stays near the cap" test "$(stat -c %s "$SITE_ROOT/cellpoll.out")" -lt 4096
# A polling pass prints its line only after a discovery or when the strings' state moves.
pass_lines=$(cat "$SITE_ROOT/cellpoll.out.1" "$SITE_ROOT/cellpoll.out" | grep -c 'END   loops')
discoveries=$(cat "$SITE_ROOT/cellpoll.out.1" "$SITE_ROOT/cellpoll.out" | grep -c '^Discovery() END')
check "cellpoll's passes that find nothing new print nothing ($pass_lines pass lines, $discoveries discoveries)" \
  test "$pass_lines" -le $((discoveries + 2))
# The SETs above are stored by main within a pass or two (later under an emulator):
# let that happen before the quiet passes are counted.
passes mainTaskLoops 3
main_size=$(stat -c %s "$SITE_ROOT/main.out")
passes mainTaskLoops 30
printed=$(tail -c +$((main_size + 1)) "$SITE_ROOT/main.out" | tr -d '\r' | grep . | sort | uniq -c | head -3)
check "main's passes print nothing while nothing changes (some 30 passes at this time scale)${printed:+; printed: $printed}" \
  test -z "$printed"
if [ $short -eq 1 ]; then
  shutdown_site
  finish
fi

# With the checkout's MIB modules every OID the site serves is a named object (a column
# or scalar, not a bare subtree) and its value has the type the module declares
# (net-snmp prints "Wrong Type" otherwise). entLastChangeTime is served as an integer of
# milliseconds where the entity MIB declares TimeTicks: that one mismatch is known.
mib_walk() { snmpwalk -v2c -c public -M "$top/mibs" -m ALL -t 2 "$agent" "$1"; }
for tree in .1.3.6.1.2.1.47 .1.3.6.1.4.1.5591 .1.3.6.1.4.1.61937; do
  mib_walk $tree 2>>"$SITE_ROOT/mibwalk.err"
done | grep -E '^[^ ]+ = ' >"$SITE_ROOT/mibwalk.txt"
check "the named walk covers the site (strings, jars, units, properties)" \
  test "$(grep -cE '::(zulBatJarVoltage|zulBatStringStatus|zulRaUnitStatus|analogAlarmHIHI|entPhysicalDescr)\.' "$SITE_ROOT/mibwalk.txt")" -ge 5
check "no MIB module is missing" test ! -s "$SITE_ROOT/mibwalk.err"
unnamed=$(grep -vE '^(ZUL-SITE-CONTROLLER-MIB|SCTE-HMS-PROPERTY-MIB|SCTE-HMS-HE-COMMON-MIB|ENTITY-MIB)::[a-zA-Z]' "$SITE_ROOT/mibwalk.txt" | head -3)
check "every served OID resolves to a name of our modules${unnamed:+: $unnamed}" test -z "$unnamed"
mistyped=$(grep 'Wrong Type' "$SITE_ROOT/mibwalk.txt" | grep -v '^ENTITY-MIB::entLastChangeTime\.0 ' | head -3)
check "every value has the declared type${mistyped:+: $mistyped}" test -z "$mistyped"
not_objects=""
for name in $(sed -E 's/^([^.]+)\..*/\1/' "$SITE_ROOT/mibwalk.txt" | sort -u); do
  snmptranslate -M "$top/mibs" -m ALL -Td "$name" 2>/dev/null | grep -qE 'MAX-ACCESS\s+read-' || not_objects+=" $name"
done
check "each name is a readable object${not_objects:+, not:$not_objects}" test -z "$not_objects"

# snmpd restarted under the running mibagent: served again after an AgentX ping.
kill "$pid_snmpd"; wait "$pid_snmpd" 2>/dev/null
site_part snmpd
check "snmpd is back" wait_for 20 get .1.3.6.1.2.1.1.3.0
check "the running mibagent serves again" wait_for 10 value_is $jar13 1350
check "without a restart of mibagent" kill -0 "$pid_mibagent"

# A limit set over SNMP reaches the string's data file and survives a restart.
hihi=.1.3.6.1.4.1.5591.1.1.1.1.4.16.1.3.6.1.4.1.61937.1.1.1.4.4.1.7.1.4
check "HIHI of jar 1.4 reads its default" test "$(get $hihi)" = 1600
setint $hihi 32001 >"$SITE_ROOT/set1.out" 2>&1
check "an out-of-range HIHI is refused" grep -qiE "wrongValue|badValue" "$SITE_ROOT/set1.out"
check "HIHI 1550 is accepted" setint $hihi 1550
check "and served" test "$(get $hihi)" = 1550
# main stores the changed string on a pass outside discovery (rediscovery of the
# small plant comes round often).
holds_1550() { od -An -tx1 -v "$SITE_ROOT/home/admin/data/string1.d" | tr -d '\n' | grep -q " 0e 06"; }
check "main rewrites string 1's data file with the new limit" wait_for 90 holds_1550
# The controller's own jar 1.1, as in the README.
own_hihi=.1.3.6.1.4.1.5591.1.1.1.1.4.16.1.3.6.1.4.1.61937.1.1.1.6.2.1.3.1.1
check "HIHI of the controller's jar 1.1 reads its default" test "$(get $own_hihi)" = 1500
check "HIHI 1450 on the controller's jar 1.1 is accepted" setint $own_hihi 1450
holds_1450() { od -An -tx1 -v "$SITE_ROOT/home/admin/data/dranel.d" 2>/dev/null | tr -d '\n' | grep -q " aa 05"; }
check "main writes the controller I/O file with the new limit" wait_for 30 holds_1450
shutdown_site
"$bin/sitectl" cleanup >/dev/null
site_start --from main --no-ready
check "the restarted controller is ready" wait_for 150 word_is usSiteControllerInitComplete $CONTROLLER_READY
check "the HIHI limit set over SNMP survived the restart" wait_for 30 value_is $hihi 1550
check "the untouched limit of jar 1.3 kept its default" value_is ${hihi%.4}.3 1600
check "the controller's jar 1.1 HIHI survived the restart" value_is $own_hihi 1450
check "its jar 1.2 kept the default" value_is ${own_hihi%.1}.2 1500

"$bin/sitectl" shutdown >/dev/null
finish
