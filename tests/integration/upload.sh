#!/usr/bin/env bash
# Setup files uploaded the way an operator's FTP or SCP client does it: written in
# place, a line at a time. The controller waits for the whole file and applies all of
# it; the sample's jars then agree with the simulated plant: no alarm, no reading
# discarded.
# Usage: upload.sh BINDIR
source "$(dirname "$0")/lib.sh"
data="$SITE_ROOT/home/admin/data"
out="$SITE_ROOT/site.out"
snmp_site
# The data directory on a file system of its own, small enough to fill.
mount -t tmpfs -o size=2m site-data "$data" || { echo "FAIL - no tmpfs for the data directory"; exit 1; }

"$top/scripts/site" --bin "$bin" --root "$SITE_ROOT" --time-scale "$SITE_TIME_SCALE" \
  --bus-wait "$SITE_BUS_WAIT_SCALE" >"$out" 2>&1 &
children+=($!)

starts() { grep -c "started main" "$out"; }
starts_reach() { [ "$(starts)" -ge "$1" ]; }
limits_match() { grep -qE "$1" <<<"$("$bin/sitestat" --limits | tr -s ' ')"; }
jar() { "$bin/sitectl" jar "$1" "$2" get "$3" 2>/dev/null; }
alarms_now() { "$bin/sitestat" alarms | sed -n 's/^alarms now: //p'; }

check "the controller is ready" wait_for 300 word_is usSiteControllerInitComplete $CONTROLLER_READY

# Line by line, 0.2 s apart, through one open file: the loader sees it grow for 18 s.
while IFS= read -r line; do
  printf '%s\n' "$line"
  sleep 0.2
done <"$top/sim/setups/default.csv" >"$data/SETUP.CSV"
check "main applies it and the site restarts" wait_for 300 starts_reach 2
check "the file sits in the backup directory" test -f "$data/backup/SETUP.bak01"
check "only once" test ! -e "$data/backup/SETUP.bak02"
check "the restarted controller is ready" wait_for 300 word_is usSiteControllerInitComplete $CONTROLLER_READY
# Keys from the end of the file: a file taken half written lacks them.
check "jar temperature limits of the file's last blocks" \
  limits_match "^limits jar 1.3 temp enable 12 HIHI 45 HI 40 LO 10 LOLO 5 "
check "admittance limits of the file" limits_match "^limits jar 2.7 admChg enable 15 HIHI 40 HI 20 "
check "electrolyte enables, the file's last line" limits_match "^enables jar 1.40 electrolyte .* 3=2 4=3"

# The sample's initial admittances are those of the plant's jars: the jars measured
# against them raise no alarm and no reading is discarded.
cycle 3
check "the initial admittance of a 12 V jar is the sample's" test "$(jar 1 3 usZulBatJarCellInitialAdmittance)" = 9000
check "no alarm is present" test "$(alarms_now)" = 0
check "no admittance reading is discarded" events_are "reading discarded" 0

# A setup file dropped onto a full data file system: not applied, no restart, the file
# kept and the operator told once; applied once there is room.
cp "$top/sim/setups/split.csv" "$data/incoming"
dd if=/dev/zero of="$data/filler" bs=64k 2>/dev/null
mv "$data/incoming" "$data/SETUP.CSV"
check "the event log says it is not applied" \
  wait_for 120 grep -q "Setup file SETUP.CSV not applied: no space for the data files" "$eventlog"
check "sitestat says so" wait_for 30 grep -q "setup file: not applied, no space" <<<"$("$bin/sitestat")"
passes mainTaskLoops 5
check "no restart is asked for" word_is uiControllerResetRequired 0
check "the file is still in place" test -f "$data/SETUP.CSV"
check "reported once" events_are "not applied: no space" 1
# Room again, but string 1's file cannot be replaced (a directory holds its name): the
# file is applied and the controller keeps running on it, its restart held, rather
# than restart onto the files of the former configuration.
rm -f "$data/string1.d" && mkdir "$data/string1.d"
rm -f "$data/filler"
check "the end of the wait is reported once" \
  wait_for 120 grep -q "room for the data files again" "$eventlog"
check "applied but not stored, said in the event log" \
  wait_for 120 grep -q "Setup file not stored: the string 1 file cannot be written" "$eventlog"
check "sitestat says the restart is held" grep -q "restart held" <<<"$("$bin/sitestat")"
passes mainTaskLoops 4
check "no restart meanwhile" test "$(starts)" = 2
check "no restart is asked for" word_is uiControllerResetRequired 0
check "the split mode is in force without a restart" \
  grep -qE "virtual-string mode 3" <<<"$("$bin/sitestat" --raw)"
rmdir "$data/string1.d"
check "once its files are written it restarts" wait_for 300 starts_reach 3
check "the store is reported once" events_are "Setup file stored after" 1
check "the hold is reported once" events_are "Setup file not stored" 1
check "the room wait is reported once" events_are "room for the data files again" 1
check "the restarted controller is ready" wait_for 300 word_is usSiteControllerInitComplete $CONTROLLER_READY
check "split mode, from the file" grep -qE "virtual-string mode 3" <<<"$("$bin/sitestat" --raw)"

if [ $failures -gt 0 ]; then  # what the checks saw
  "$bin/sitestat" alarms | head -20
  grep -E "LoadSetupFile|Setup" "$SITE_ROOT/var/log/main.out" | head -30
  "$bin/sitestat" --limits | grep -E "jar 1\.3 |jar 1\.40 "
fi
"$bin/sitectl" shutdown >/dev/null
finish
