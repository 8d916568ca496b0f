#!/usr/bin/env bash
# Battery-sensor polling end to end: sitesim plays a small plant (8 high-voltage jars
# on port 1, 24 cells on port 2) on its pseudo-terminal, main and cellpoll run on a
# fresh database. Readings, a changed reading, silent and faulty sensors, a
# disconnected and a shorted port, a simulated and a voltage discharge, and a cellpoll
# restart while main runs.
source "$(dirname "$0")/lib.sh"
mkdir -p "$SITE_ROOT/home/admin/log"
site_start --only sitelog,sitesim,main,cellpoll,auxpoll --plant small

# Generous limits: a loaded machine stretches discovery (every sensor probed in turn);
# they cost nothing where the site is quick.
check "cellpoll opens the link" wait_for 60 word_is cellPollTaskProcessStarted $PROCESS_STARTED
check "cellpoll finishes discovery and starts polling" wait_for 240 word_is cellPollTaskInitComplete $LOOP_RUNNING
check "strings are initialised after the first cycles" wait_for 240 word_is usStringsInitialized $STRINGS_INIT_DONE
check "main declares the controller ready" wait_for 120 word_is usSiteControllerInitComplete $CONTROLLER_READY

# Values as cellpoll stored them (jar_value) and as the simulator plays them (simctl show).
jar_is() { [ "$(jar_value "$1" "$2" "$3")" = "$4" ]; }    # jar_is S J FIELD VALUE
sim_mv() {  # sim_mv P J: the simulator's voltage of sensor J on port P in mV
  "$bin/simctl" show "$1" | awk -v j="$2" '$1 == j { sub("V", "", $4); printf "%d\n", $4 * 1000 + 0.5; exit }'
}
jar_near() { near "$(jar_value "$1" "$2" volts)" "$3" "$4"; }  # jar_near S J MILLIVOLTS TOLERANCE

check "discovery numbered 8 jars on port 1" string_is 1 usZulBatStringJars 8
check "and 24 on port 2" string_is 2 usZulBatStringJars 24
all_jars_match() {
  local s j n=0 bad=0
  for s in 1 2; do
    local jars=$(string_field $s usZulBatStringJars) tolerance=16
    [ $s = 2 ] && tolerance=4  # a count is 15.6 mV on 12 V jars, 2.9 mV on 2 V cells
    for j in $(seq 1 "$jars"); do
      n=$((n + 1))
      near "$(jar_value $s $j volts)" "$(sim_mv $s $j)" $tolerance || { echo "string $s jar $j: $(jar_value $s $j volts) mV, simulator $(sim_mv $s $j) mV"; bad=$((bad + 1)); }
      [ "$(jar_value $s $j temp)" = 25 ] || { echo "string $s jar $j: temperature $(jar_value $s $j temp)"; bad=$((bad + 1)); }
    done
  done
  [ $n -eq 32 ] && [ $bad -eq 0 ]
}
# The first readings of every jar arrive over a few cycles; the check then says which differ.
wait_for 60 all_jars_match
check "every jar's voltage and temperature equal the simulator's" all_jars_match
check "string 1 voltage is the jar sum (8 x 13.5 V)" string_is 1 usZulBatStringVoltage 1080
check "string 2 voltage is the jar sum (24 x 2.25 V)" string_is 2 usZulBatStringVoltage 540
check "jar-voltage spread 0" string_is 1 usZulBatStringJarVoltageDeltaHiRes 0
check "every sensor counted" string_is 1 ucZulBatStringSensorCount 8
check "string 1 normal" string_is 1 usZulBatStringStatus 1
check "string 2 normal" string_is 2 usZulBatStringStatus 1

"$bin/simctl" set 1 3 voltage 14.1 >/dev/null
cycle 2
# A rediscovery of the small plant may fall into the two cycles: the reading then
# follows it.
check "a changed reading shows within two cycles" wait_for 30 jar_near 1 3 14100 16
spread_near() { near "$(string_field 1 usZulBatStringJarVoltageDeltaHiRes)" "$1" 16; }
check "the spread follows the changed jar" wait_for 30 spread_near 600

# A sensor that stops answering: retries, then one fault event; the string follows.
"$bin/simctl" silent 1 4 on >/dev/null
check "a silent sensor is faulted" wait_for 120 jar_is 1 4 sensor 2
check "the string shows the faulted sensor (6)" wait_for 60 string_is 1 usZulBatStringStatus 6
check "and lost communication" string_is 1 usZulBatStringSensorComStatus 2
cycle 2
check "one fault event, not one per cycle" wait_for 30 events_are 'string 1 jar 4 Battery sensor fault' 1
check "port 2 is polled on meanwhile" jar_is 2 1 sensor 1
"$bin/simctl" silent 1 4 off >/dev/null
check "the sensor recovers" wait_for 120 jar_is 1 4 sensor 1
check "one recovery event" wait_for 30 events_are 'string 1 jar 4 Battery sensor recovered' 1
check "the string is normal again" wait_for 60 string_is 1 usZulBatStringStatus 1

# Bad checksums and late replies that the retries absorb do not fault a sensor.
errors0=$(string_field 1 uiZulBatStringErrors)
"$bin/simctl" fault 1 badsum 3 >/dev/null
cycle 1
# One late reply: the simulator holds the bus for it, so the retries queued behind it
# are answered afterwards, within the ten tries. Late is measured against the reply
# limits, which follow the bus scale (200 ms at 0.3).
late_ms=$(awk -v s="$SITE_BUS_WAIT_SCALE" 'BEGIN { printf "%d", 200 * s / 0.3 }')
"$bin/simctl" fault 1 late 1 "$late_ms" >/dev/null
cycle 1
errors_counted() { [ "$(string_field 1 uiZulBatStringErrors)" -ge $((errors0 + 4)) ]; }
check "bad and late replies are counted as errors" wait_for 30 errors_counted
check "and retried without a sensor fault" events_are 'string 1 jar . Battery sensor fault' 1 ||
  grep "Battery sensor" "$SITE_ROOT/home/admin/log/event.log"

# Ports: a disconnected string and a shorted one, while the other port goes on.
polls0=$(string_field 1 uiZulBatStringPolls)
"$bin/simctl" disconnect 2 >/dev/null
check "a disconnected port shows status 10" wait_for 60 string_is 2 usZulBatStringStatus 10
check "its jars are faulted" wait_for 60 jar_is 2 7 sensor 2
faulted_jars() {  # distinct jars of string $1 with a sensor-fault line in the event log
  grep -o "string $1 jar [0-9]* Battery sensor fault" "$eventlog" 2>/dev/null | sort -u | wc -l
}
check "the disconnection is an event" wait_for 30 grep -q "tq7cellpoll, Port 2 Disconnected" "$eventlog"
all_faulted() { [ "$(faulted_jars 2)" -eq "$(string_field 2 usZulBatStringJars | cut -d' ' -f1)" ]; }
check "so is every jar's fault" wait_for 60 all_faulted
polled_on() { [ "$(string_field 1 uiZulBatStringPolls)" -gt "$polls0" ]; }
check "port 1 is polled on" wait_for 30 polled_on
"$bin/simctl" connect 2 >/dev/null
check "the reconnected port comes back" wait_for 180 string_is 2 usZulBatStringStatus 1
check "with its jars" wait_for 60 jar_is 2 7 sensor 1
check "the reconnection is an event" wait_for 30 grep -q "tq7cellpoll, Port 2 Reconnected" "$eventlog"
"$bin/simctl" short 1 on >/dev/null
check "a shorted port shows status 3" wait_for 60 string_is 1 usZulBatStringStatus 3
"$bin/simctl" short 1 off >/dev/null
check "the port recovers from the short" wait_for 180 string_is 1 usZulBatStringStatus 1

# Discharge: the operator's simulated discharge with its one-minute timeout (the
# daemons' clock runs at SITE_TIME_SCALE only for waits, so the timeout is real time:
# it is checked by the unit tests), then a voltage discharge below the threshold.
"$bin/sitectl" string 1 set ucZulBatStringDischargeControl 2
check "a simulated discharge is detected" wait_for 30 string_is 1 usZulBatStringDischargeStatus 2
check "detected by the simulation (3)" string_is 1 ucZulBatStringDischargeDetectedBy 3
check "the discharge flag is raised" wait_for 10 word_is cDischarge 1
"$bin/sitectl" string 1 set ucZulBatStringDischargeControl 1
check "it ends when the operator stops it" wait_for 30 string_is 1 usZulBatStringDischargeStatus 1
check "the discharge flag clears" wait_for 30 word_is cDischarge 0
# Cells move by more than a tenth, so the readings are taken at once (no step filter).
"$bin/sitectl" string 2 set usZulBatStringDischargeThreshold 500
for j in $(seq 1 24); do "$bin/simctl" set 2 $j voltage 1.9 >/dev/null; done
check "a string voltage below the threshold is a discharge" wait_for 60 string_is 2 usZulBatStringDischargeStatus 2
check "detected by voltage (2)" string_is 2 ucZulBatStringDischargeDetectedBy 2
for j in $(seq 1 24); do "$bin/simctl" set 2 $j voltage 2.25 >/dev/null; done
check "the voltage discharge ends" wait_for 60 string_is 2 usZulBatStringDischargeStatus 1
check "one discharge counted on string 1" string_is 1 usZulBatStringDischargeEvents 1
check "and one on string 2" string_is 2 usZulBatStringDischargeEvents 1

# cellpoll killed and restarted while main runs: same strings and jars, no duplicates.
before=$("$bin/sitestat" --raw | head -1)
kill -9 "$pid_cellpoll"; wait "$pid_cellpoll" 2>/dev/null
# The handshake words are the new process's to raise again.
"$bin/sitectl" set cellPollTaskInitComplete 0; "$bin/sitectl" set usStringsInitialized 0
site_part cellpoll
check "a restarted cellpoll polls again" wait_for 240 word_is usStringsInitialized $STRINGS_INIT_DONE
check "no string or jar lost or duplicated" test "$("$bin/sitestat" --raw | head -1)" = "$before"
wait_for 60 all_jars_match
check "readings still match" all_jars_match
check "a second cellpoll refuses to run" bash -c "! '$bin/cellpoll' --foreground >/dev/null 2>&1"

"$bin/sitectl" shutdown >/dev/null
check "cellpoll ends on the shutdown code" wait_for 60 ended "$pid_cellpoll"
finish
