#!/usr/bin/env bash
# Battery health end to end on the small simulated plant (sitesim, snmpd, snmptrapd,
# the log drainer and the four daemons): a high jar gets the equalize commands and
# the stop conditions end them; every jar is measured and keeps its admittance as its
# baseline; a weaker cell in the simulator moves its percent change into an alarm (alarm
# log, trap) and enough weak cells raise the string's aggregate status with its
# hysteresis; an electrolyte reading is debounced and alarmed.
source "$(dirname "$0")/lib.sh"
snmp_site

site_start --without smtp --plant small
check "mibagent registers with snmpd" wait_for 30 start_trap_arrived

jar() { "$bin/sitectl" jar "$1" "$2" get "$3" 2>/dev/null; }       # jar S J FIELD
jar_set() { "$bin/sitectl" jar "$1" "$2" set "$3" "$4" >/dev/null; }
jar_field_is() { [ "$(jar "$1" "$2" "$3")" = "$4" ]; }
sim() {  # sim P J KEY: a value of sensor J on port P as simctl show reports it
  "$bin/simctl" show "$1" | awk -v j="$2" -v k="$3" '$1 == j { for (i = 2; i < NF; i++) if ($i == k) { print $(i + 1); exit } }'
}
sim_is() { [ "$(sim "$1" "$2" "$3")" = "$4" ]; }

# Equalizing, before any admittance measurement holds temperatures back: the jars
# need a recent temperature reading (after ten of them) to be equalized at all. The
# 12 V string: its readings have no step filter, so a changed voltage counts at once.
cycle 12
check "equalizing is disabled on string 1 by default" wait_for 30 jar_field_is 1 5 zulBatJarEqualizationStatus 10
check "no start reached the sensor" sim_is 1 5 starts 0
"$bin/sitectl" string 1 set ucZulBatStringEqualizationControl 1
"$bin/simctl" set 1 5 voltage 13.7 >/dev/null
check "the high jar is started" wait_for 30 sim_is 1 5 eq 2
check "at high current (spread 200 mV: code 70) with value 806" \
  test "$(sim 1 5 cur) $(sim 1 5 val)" = "70 806"
check "its status shows it equalizing" wait_for 10 jar_field_is 1 5 zulBatJarEqualizationStatus 2
check "and its current high (2)" jar_field_is 1 5 ucZulBatJarEqualizationCurrent 2
check "the target is the middle of the string" \
  near "$(string_field 1 zulBatStringNominalVoltage)" 13600 10
check "the other jars are not started" sim_is 1 4 starts 0
summary_equalizing() { (( $(string_field 1 ucZulBatStringSummaryStatus) & 8 )); }
check "the string summary shows equalizing (0x8)" wait_for 30 summary_equalizing
# The run goes on through a rediscovery (every jar recreated, the sensor still
# equalizing) and is counted from its start, not from the first query after it.
started=$SECONDS
check "a rediscovery begins while it equalizes" wait_for 60 word_is discovering 1
check "and ends" wait_for 60 word_is discovering 0
held=$((SECONDS - started - 1))  # whole seconds of the shell's clock
"$bin/simctl" set 1 5 voltage 13.5 >/dev/null
check "a jar back at the target is stopped" wait_for 30 sim_is 1 5 eq 1
check "status 6 (not needed)" wait_for 10 jar_field_is 1 5 zulBatJarEqualizationStatus 6
check "the equalized seconds count the whole run ($held s or more)" \
  wait_for 30 bash -c "[ \$('$bin/sitectl' jar 1 5 get usZulBatJarEqualizeSeconds) -ge $held ]" ||
  echo "seconds $(jar 1 5 usZulBatJarEqualizeSeconds), status $(jar 1 5 zulBatJarEqualizationStatus)"
check "only the high jar got a stop beyond the first ones" test "$(sim 1 4 stops)" -le 3
"$bin/simctl" set 1 5 voltage 13.7 >/dev/null
check "high again: started again" wait_for 30 sim_is 1 5 eq 2
"$bin/sitectl" string 1 set ucZulBatStringEqualizationControl 2
check "disabling the string stops it" wait_for 30 sim_is 1 5 eq 1
check "with status 10" wait_for 10 jar_field_is 1 5 zulBatJarEqualizationStatus 10
"$bin/sitectl" string 1 set ucZulBatStringEqualizationControl 1
check "enabled again: started again" wait_for 30 sim_is 1 5 eq 2
starts=$(sim 1 5 starts)
"$bin/simctl" silent 1 5 on >/dev/null
check "a silent sensor is faulted" wait_for 60 jar_field_is 1 5 usZulBatJarSensorStatus 2
check "and held with status 14" wait_for 30 jar_field_is 1 5 zulBatJarEqualizationStatus 14
cycle 2
"$bin/simctl" silent 1 5 off >/dev/null
"$bin/simctl" set 1 5 voltage 13.5 >/dev/null
check "back and at the target: stopped" wait_for 60 sim_is 1 5 eq 1
check "no start while it was faulted" test "$(sim 1 5 starts)" -eq "$starts"
"$bin/sitectl" string 1 set ucZulBatStringEqualizationControl 2

# Admittance: a measurement interval makes every jar due once.
"$bin/sitectl" agent set usZulBatMeasurementInterval 24
all_measured() {
  local s j
  for s in 1 2; do
    for j in $(seq 1 "$(string_field $s usZulBatStringJars)"); do
      [ "$(jar $s $j usZulBatJarCellAdmittance)" != 32100 ] || return 1
      [ "$(jar $s $j usZulBatJarCellInitialAdmittance)" = "$(jar $s $j usZulBatJarCellAdmittance)" ] || return 1
    done
  done
}
check "every jar gets an admittance and it becomes its baseline" wait_for 240 all_measured
# 1500 S is a count of 166.7, rounded to 167 by the sensor: 1497 S, six cells.
check "a 12 V jar: six cells of 1497 S" jar_field_is 1 3 usZulBatJarCellAdmittance 8982
check "a 2 V cell: 3012 S" jar_field_is 2 9 usZulBatJarCellAdmittance 3012
check "each sensor got one start and one fetch" sim_is 2 9 adm 1/1
check "the string's last measurement time is set" test "$(string_field 2 uiZulBatStringLastAdmittanceMeasTime)" -gt 0

bat=.1.3.6.1.4.1.61937.1.1.1.4
change29=$bat.4.1.13.2.9
check "the change of cell 2.9 is served as 0" wait_for 30 value_is $change29 0
# A start long ago lifts the 300-s spacing (0 would be "never", which a rediscovery
# replaces by the last measurement time).
measure() {  # measure S J: the operator asks for a measurement now
  jar_set "$1" "$2" uiZulBatJarAdmittanceAttemptPOSIXTime 1
  jar_set "$1" "$2" usZulBatJarSensorControl 2
}
"$bin/simctl" set 2 9 admittance 2100 >/dev/null
measure 2 9
check "70 % of the baseline reads -30 %" wait_for 60 jar_field_is 2 9 sZulBatJarCellAdmittanceChange -30
check "and is served" wait_for 30 value_is $change29 -30
check "a LO entry in the alarm log" wait_for 60 log_has 4 $change29
check "the LO trap arrives" wait_for 10 trap_for $change29 4

# The string's aggregate status: 3 cells below -25 % may be; a fourth raises it, and
# it clears only once fewer than 3 are left.
"$bin/sitectl" string 2 set sZulBatStringAggregateAdmittanceThreshold -25
"$bin/sitectl" string 2 set ucZulBatStringAggregateBlockThreshold 3
for j in 10 11; do "$bin/simctl" set 2 $j admittance 2100 >/dev/null; measure 2 $j; done
check "three weak cells: the aggregate stays normal" wait_for 60 jar_field_is 2 11 sZulBatJarCellAdmittanceChange -30
cycle 1
check "aggregate status 1" string_is 2 usZulBatStringAggregateAdmitStatus 1
"$bin/simctl" set 2 12 admittance 2100 >/dev/null; measure 2 12
check "a fourth raises the aggregate alarm" wait_for 60 string_is 2 usZulBatStringAggregateAdmitStatus 2
"$bin/simctl" set 2 12 admittance 3000 >/dev/null; measure 2 12
check "back to three: it holds" wait_for 60 jar_field_is 2 12 sZulBatJarCellAdmittanceChange 0
cycle 1
check "aggregate still 2" string_is 2 usZulBatStringAggregateAdmitStatus 2
for j in 9 10 11; do "$bin/simctl" set 2 $j admittance 3000 >/dev/null; measure 2 $j; done
check "all restored: the aggregate clears" wait_for 90 string_is 2 usZulBatStringAggregateAdmitStatus 1
# The aggregate clears on two of the three measured again, in whatever order the
# requested measurements come round.
check "cell 2.9's change is 0 again" wait_for 60 jar_field_is 2 9 sZulBatJarCellAdmittanceChange 0
check "a nominal entry follows" wait_for 60 log_has 1 $change29
check "the clear trap arrives" wait_for 10 trap_for $change29 1

# A sensor that answers nothing to the fetch keeps the admittance it had.
errors0=$(jar 2 9 zulBatBatteryErrors)
"$bin/simctl" silent 2 9 on >/dev/null
measure 2 9
check "the silent cell is faulted" wait_for 60 jar_field_is 2 9 usZulBatJarSensorStatus 2
check "its admittance and change stay" test "$(jar 2 9 usZulBatJarCellAdmittance) $(jar 2 9 sZulBatJarCellAdmittanceChange)" = "3012 0"
"$bin/simctl" silent 2 9 off >/dev/null
check "it recovers" wait_for 60 jar_field_is 2 9 usZulBatJarSensorStatus 1

# Electrolyte: "low" ten passes in a row becomes level 3, alarmed when enabled.
discrete=.1.3.6.1.4.1.5591.1.1.3.1
level23=$bat.4.1.15.2.3
check "cell 2.3's electrolyte is good (2)" wait_for 30 jar_field_is 2 3 usZulBatJarElectrolyteLevel 2
check "the operator makes 'low' a major alarm" \
  snmpset -v2c -c private -On -t 1 -r 0 "$agent" $discrete.3.16$level23.3 i 2
"$bin/simctl" set 2 3 electrolyte 2 >/dev/null
check "a low reading is not taken at once" jar_field_is 2 3 usZulBatJarElectrolyteLevel 2
check "ten in a row make it low (3)" wait_for 90 jar_field_is 2 3 usZulBatJarElectrolyteLevel 3
check "served over SNMP" wait_for 30 value_is $level23 3
check "alarmed with its own text" \
  wait_for 60 grep -q "Electrolyte Level Low" "$SITE_ROOT/home/admin/log/event.log" "$traplog"
"$bin/simctl" set 2 3 electrolyte 1 >/dev/null
check "a good reading restores it at once" wait_for 30 jar_field_is 2 3 usZulBatJarElectrolyteLevel 2

finish
