#!/usr/bin/env bash
# The sub-agent against the real snmpd and snmptrapd, driven with net-snmp's tools:
# walks of the three subtrees in order with the values in shared memory, SETs that
# are range-checked and stored, the start, test, alarm and configuration-change
# notifications at snmptrapd, and a restart of snmpd under a running sub-agent.
source "$(dirname "$0")/lib.sh"
snmp_site

get() { snmpget -v2c -c public -On -Oqv -t 1 -r 2 "$agent" "$1"; }
setstr() { snmpset -v2c -c private -On -t 1 -r 0 "$agent" "$1" s "$2"; }
traps_with() { grep -c -- "$1" "$traplog" 2>/dev/null || true; }
trap_count_above() { [ "$(traps_with "$1")" -gt "$2" ]; }

site_start --only snmptrapd,snmpd
start_bg harness "$bin/snmp_agent_harness" --strings 2 --jars 40 --thermal-groups 2
check "the sub-agent registers (its start trap arrives)" wait_for 30 grep -q "1.3.6.1.6.3.1.1.5.2" "$traplog"
check "the maker subtree is served" wait_for 10 get .1.3.6.1.4.1.61937.1.1.1.4.2.0

bat=.1.3.6.1.4.1.61937.1.1.1.4
walk() { snmpwalk -v2c -c public -On -t 2 "$agent" "$1" 2>"$SITE_ROOT/walk.err"; }
walk .1.3.6.1.4.1.61937 >"$SITE_ROOT/zul.txt"; status=$?
check "maker subtree walk ends without error" test $status -eq 0
check "no OID-not-increasing error" bash -c "! grep -qi 'not increasing' '$SITE_ROOT/walk.err'"
expected=$(for s in 1 2; do for j in $(seq 40); do echo "$bat.4.1.7.$s.$j = INTEGER: $((1200 + s * 50 + j))"; done; done)
check "jar voltages: every jar in order with its reading" \
  bash -c "diff <(grep '^$bat.4.1.7\\.' '$SITE_ROOT/zul.txt') <(echo '$expected')"
check "string names in order" bash -c "grep '^$bat.3.1.5\\.' '$SITE_ROOT/zul.txt' | cut -d' ' -f1,4- | diff - <(printf '%s\n' '$bat.3.1.5.1 \"String 1\"' '$bat.3.1.5.2 \"String 2\"')"
walk .1.3.6.1.2.1.47 >"$SITE_ROOT/entity.txt"; status=$?
check "entity MIB walk ends without error" test $status -eq 0
check "entity 1 is the controller" grep -q '^.1.3.6.1.2.1.47.1.1.1.1.14.1 = STRING: "Test Site"' "$SITE_ROOT/entity.txt"
walk .1.3.6.1.4.1.5591 >"$SITE_ROOT/scte.txt"; status=$?
check "SCTE HMS walk ends without error" test $status -eq 0
check "one analog property per string, jar and small-controller jar (90 HIHI limits)" \
  test "$(grep -c '^.1.3.6.1.4.1.5591.1.1.1.1.4\.' "$SITE_ROOT/scte.txt")" -eq 90
walk .1 >"$SITE_ROOT/all.txt"; status=$?
check "a walk of the whole tree never goes back" bash -c "[ $status -eq 0 ] && ! grep -qi 'not increasing' '$SITE_ROOT/walk.err'"

# The HIHI limit of jar 1.3's voltage property (its OID as the index).
hihi=.1.3.6.1.4.1.5591.1.1.1.1.4.16.1.3.6.1.4.1.61937.1.1.1.4.4.1.7.1.3
check "HIHI of jar 1.3 reads its limit" test "$(get $hihi)" = 1500
setint $hihi 32001 >"$SITE_ROOT/set1.out" 2>&1
check "HIHI 32001 is refused" grep -qiE "wrongValue|badValue" "$SITE_ROOT/set1.out"
check "the refused value is not stored" test "$(get $hihi)" = 1500
check "HIHI 1450 is accepted" setint $hihi 1450
check "and served" test "$(get $hihi)" = 1450
setint $bat.4.1.7.1.3 900 >"$SITE_ROOT/set2.out" 2>&1
check "a read-only jar voltage refuses the SET" grep -qiE "notWritable|noAccess|noSuchName|noCreation" "$SITE_ROOT/set2.out"
setstr $bat.3.1.5.2 "$(printf 'x%.0s' $(seq 33))" >"$SITE_ROOT/set3.out" 2>&1
check "a 33-character string name is refused" grep -qiE "wrongValue|badValue|wrongLength" "$SITE_ROOT/set3.out"
check "a string name SET is stored" bash -c "$(declare -f setstr get); agent=$agent; setstr $bat.3.1.5.2 'Second string' >/dev/null && [ \"\$(get $bat.3.1.5.2)\" = '\"Second string\"' ]"

# The thermal groups, named through the checkout's MIB module.
thermal=.1.3.6.1.4.1.61937.1.3.2.1
snmpwalk -v2c -c public -M "$top/mibs" -m ALL -t 2 "$agent" $thermal >"$SITE_ROOT/thermal.txt" 2>"$SITE_ROOT/thermal.err"
check "the thermal walk names every object" bash -c "[ -s '$SITE_ROOT/thermal.txt' ] && ! grep -v '^ZUL-SITE-CONTROLLER-MIB::zulThermalink' '$SITE_ROOT/thermal.txt' && [ ! -s '$SITE_ROOT/thermal.err' ]"
check "both groups and their two probes are served" test "$(grep -c '^ZUL-SITE-CONTROLLER-MIB::zulThermalinkTemperatureName\.' "$SITE_ROOT/thermal.txt")" -eq 4
check "the ambient temperature of group 2 reads its value" test "$(get $thermal.3.1.4.2)" = 230
setint $thermal.3.1.10.1 1001 >"$SITE_ROOT/set4.out" 2>&1
check "a thermal-runaway time of 1001 hours is refused" grep -qiE "wrongValue|badValue" "$SITE_ROOT/set4.out"
check "a thermal-runaway time of 96 hours is accepted and served" bash -c "$(declare -f get setint); agent=$agent; setint $thermal.3.1.10.1 96 >/dev/null && [ \"\$(get $thermal.3.1.10.1)\" = 96 ]"

"$bin/sitectl" set uiTestTrapState 1 >/dev/null
check "the test-trap request is acknowledged" wait_for 10 word_is uiTestTrapState 2
check "the test trap (enterprise-specific 0) arrives" wait_for 10 grep -q "1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.8072.4.0.0" "$traplog"

check "an entity alias SET is accepted" setstr .1.3.6.1.2.1.47.1.1.1.1.14.1 "North Site"
check "the configuration-change trap arrives" wait_for 10 grep -q "1.3.6.1.4.1.5591.1.0.5" "$traplog"
# sed reads sitestat's whole output: a reader that stops early would fail the pipe.
site_named() { [[ $("$bin/sitestat" | sed -n 1p) == 'site "North Site"'* ]]; }
check "sitestat names the site by it" wait_for 10 site_named

# Each alarm-log entry is trapped once: its OID binding (column 2, the entry's index)
# appears in exactly one more notification after the entry is written.
entry_oid=1.3.6.1.4.1.5591.1.11.2.1.1.1.2.3.1.2
raised_before=$(traps_with "$entry_oid.1 ")
kill -USR1 "$pid_harness"
check "the alarm trap arrives with the alarm-log entry" wait_for 10 trap_count_above "$entry_oid.1 " "$raised_before"
check "its bindings: OID, value, state, time, text, site name" bash -c "grep '1.3.6.1.4.1.5591.1.11.2.1.1.1.2.3.1.3.1 = INTEGER: 1555' '$traplog' | grep '2.3.1.2.1 = OID: .1.3.6.1.4.1.61937.1.1.1.4.4.1.7.1.1' | grep '2.3.1.4.1 = INTEGER: 2' | grep '2.3.1.6.1 = STRING: \"Jar Voltage\"' | grep -q '1.2.4.0 = STRING: \"North Site\"'"
cleared_before=$(traps_with "$entry_oid.2 ")
kill -USR1 "$pid_harness"
check "the clear arrives too" wait_for 10 trap_count_above "$entry_oid.2 " "$cleared_before"
check "with the clear's state" grep -q "1.3.6.1.4.1.5591.1.11.2.1.1.1.2.3.1.4.2 = INTEGER: 1" "$traplog"
sleep 1  # room for a repeated notification to arrive
check "the alarm was trapped once" test "$(traps_with "$entry_oid.1 ")" -eq $((raised_before + 1))
check "the clear was trapped once" test "$(traps_with "$entry_oid.2 ")" -eq $((cleared_before + 1))

# snmpd restarted under the running sub-agent: served again within the ping interval.
kill "$pid_snmpd"; wait "$pid_snmpd" 2>/dev/null
site_part snmpd
check "snmpd is back" wait_for 20 get .1.3.6.1.2.1.1.3.0
check "the sub-agent serves again without a restart" wait_for 8 get $bat.4.1.7.2.40
check "the same sub-agent process" kill -0 "$pid_harness"

"$bin/sitectl" shutdown >/dev/null
check "the sub-agent ends on the shutdown code" wait_for 10 bash -c "! kill -0 $pid_harness"
finish
