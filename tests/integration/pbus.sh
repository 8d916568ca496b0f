#!/usr/bin/env bash
# Remote units on the P-Bus end to end: sitesim plays the small plant's units (two input
# units, an output unit, a float-current unit per string, a ground-fault unit) on its
# second pseudo-terminal; main, cellpoll and auxpoll run on a fresh database. Discovery
# of every unit, the start-up handshake, the float current and a flagged discharge in
# the string, a unit silenced and restored with one event each way while the others
# are polled on, faulty replies counted as errors, an unplugged unit's reading no
# longer served, and a flapping unit reported without a flood.
source "$(dirname "$0")/lib.sh"
mkdir -p "$SITE_ROOT/home/admin/log"
site_start --only sitelog,sitesim,main,cellpoll,auxpoll --plant small --args auxpoll --probe-every-pass
check "sitesim links the P-Bus device" test -L "$SITE_ROOT/dev/ttyS1"
word() { "$bin/sitectl" get "$1" 2>/dev/null | cut -d' ' -f1; }
requests() {  # requests TYPE SLOT: frames the simulated unit has heard
  "$bin/simctl" show units | awk -v t="$1" -v s="$2" '$1 == t && $2 == s {
    for (i = 3; i < NF; i++) if ($i == "requests") { print $(i + 1); exit } }'
}
grows() {  # grows TYPE SLOT FROM: the unit has heard more than FROM frames
  [ "$(requests "$1" "$2")" -gt "$3" ]
}

check "auxpoll runs its loop" wait_for 30 word_is auxPollTaskInitComplete $LOOP_RUNNING
check "strings are initialised" wait_for 120 word_is usStringsInitialized $STRINGS_INIT_DONE
check "auxpoll counts the remote units after five passes" wait_for 60 word_is usRemInitialized $REMOTES_INIT_DONE
all_found() {
  local unit
  for unit in "RIM 1" "RIM 2" "ROM 1" "FCS 1" "FCS 2" "UGM 1"; do
    events_are "P-Bus $unit found" 1 || return 1
  done
}
check "every unit of the plant is found, once each" wait_for 30 all_found
check "no unit found that the plant does not have" events_are "P-Bus RIM 3 found" 0
check "a polled unit answers without errors" wait_for 10 bash -c "[ \$('$bin/sitectl' get totalRemPolls | cut -d' ' -f1) -gt 20 ]"
errors_before=$(word totalRemErrors)
check "the float-current unit's 0.5 A reaches string 1 (0.01 A)" wait_for 90 string_is 1 sZulBatStringFloatCurrent 50
"$bin/simctl" unit fcs 2 set current -40 >/dev/null
check "a discharge the unit flags three times is the string's" wait_for 120 string_is 2 ucZulBatStringCurrentSensorDischarge 2
"$bin/simctl" unit fcs 2 set current 0.5 >/dev/null

# A unit that stops answering: one failure event after its run of errors, the others
# polled on, one recovery event when it answers again.
"$bin/simctl" unit rim 2 fault silent >/dev/null
check "a silent unit is reported failed" wait_for 60 events_are "P-Bus RIM 2 communication failed" 1
rim1=$(requests rim 1)
check "the other units are polled meanwhile" wait_for 20 grows rim 1 "$rim1"
passes auxPollTaskLoops 10  # more polls of the silent unit
check "one failure event, not one per poll" events_are "P-Bus RIM 2 communication failed" 1
check "its errors are counted" test "$(word totalRemErrors)" -gt "$errors_before"
"$bin/simctl" unit rim 2 fault none >/dev/null
check "the unit is reported back" wait_for 30 events_are "P-Bus RIM 2 communication restored" 1
passes auxPollTaskLoops 10
check "one recovery event" events_are "P-Bus RIM 2 communication restored" 1

# Bad checksums and short replies count as errors and fail the output unit (three in a
# row); unplugged and plugged back, it comes back the same way.
"$bin/simctl" unit rom 1 fault badsum >/dev/null
check "bad checksums fail the output unit" wait_for 60 events_are "P-Bus ROM 1 communication failed, error 5" 1
"$bin/simctl" unit rom 1 fault short >/dev/null
"$bin/simctl" unit rom 1 fault none >/dev/null
check "and it comes back" wait_for 30 events_are "P-Bus ROM 1 communication restored" 1
"$bin/simctl" unit ugm 1 unplug >/dev/null
check "an unplugged unit is reported failed" wait_for 60 events_are "P-Bus UGM 1 communication failed, error 1" 1
"$bin/simctl" unit ugm 1 plug >/dev/null
check "and back once plugged in" wait_for 30 events_are "P-Bus UGM 1 communication restored" 1

# A unit taken off the bus: its last reading is not served as fresh, and plugged back
# it serves readings again.
check "string 1 has its float current" string_is 1 sZulBatStringFloatCurrent 50
"$bin/simctl" unit fcs 1 unplug >/dev/null
check "the unplugged unit's current is no reading (32100)" wait_for 60 string_is 1 sZulBatStringFloatCurrent 32100
check "and the unit is reported failed" wait_for 30 events_are "P-Bus FCS 1 communication failed" 1
"$bin/simctl" unit fcs 1 plug >/dev/null
check "plugged back, the current is served again" wait_for 90 string_is 1 sZulBatStringFloatCurrent 50

# A unit plugged and unplugged every 3 s, faster than its run of errors: never silent,
# and never a line a change (a burst of four, then one summary line in ten minutes).
for _ in 1 2 3 4 5 6 7 8; do
  "$bin/simctl" unit rim 1 unplug >/dev/null
  sleep 3
  "$bin/simctl" unit rim 1 plug >/dev/null
  sleep 3
done
flap_reported() { local n; n=$(events 'P-Bus RIM 1 communication'); [ "$n" -ge 1 ] && [ "$n" -le 4 ]; }
check "the flapping unit is reported, at most a burst of four lines" wait_for 30 flap_reported
check "auxpoll is still running" word_is auxPollTaskInitComplete $LOOP_RUNNING

finish
