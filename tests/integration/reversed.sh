#!/usr/bin/env bash
# A setup file that numbers a 24-cell string from its other end (type 2, 2 V cells,
# 24 jars: reversed numbering), on the whole simulated site: after the restart that
# applies it, every cell is numbered and measured, the last cell at the string's top,
# and no cell serves a voltage no sensor measured.
# Usage: reversed.sh BINDIR
source "$(dirname "$0")/lib.sh"
out="$SITE_ROOT/site.out"
setup="$SITE_ROOT/reversed.csv"
# The default sample with string 2's type 2: the loader sets reversed numbering.
sed 's/^#type,1,1/#type,1,2/' "$top/sim/setups/default.csv" >"$setup"
snmp_site

"$top/scripts/site" --bin "$bin" --root "$SITE_ROOT" --time-scale "$SITE_TIME_SCALE" \
  --bus-wait "$SITE_BUS_WAIT_SCALE" --setup "$setup" >"$out" 2>&1 &
children+=($!)
main_started_again() { [ "$(grep -c "started main" "$out")" -ge 2 ]; }
check "main applies the file and the site restarts" wait_for 300 grep -q "controller restart (simulated board reboot)" "$out"
check "the restarted site starts main again" wait_for 120 main_started_again
check "the restarted controller is ready" wait_for 300 word_is usSiteControllerInitComplete $CONTROLLER_READY
# The simulator's listing starts at the string's top: its sensors numbered 24 down to 1.
numbers() { "$bin/simctl" show 2 | awk '$2 ~ /^#/ { sub("#", "", $2); printf "%s ", $2 }'; }
check "the cells are numbered from the string's top down (24 ... 1)" \
  test "$(numbers)" = "$(seq -s ' ' 24 -1 1) "

# Every cell of string 2 measured (2.25 V each, sensor status 1), none at 0 V.
cells_measured() {
  local listing
  listing=$("$bin/sitestat" --raw | sed -n '/^string  2/,/^substring\|^alarm/p' | grep '^ *jar ')
  [ "$(grep -c ' volts  2250 .* sensor     1 ' <<<"$listing")" = 24 ]
}
check "all 24 cells are measured" wait_for 60 cells_measured
check "the string voltage is the 24 cells' (54.0 V)" wait_for 60 string_is 2 usZulBatStringVoltage 540
check "the discovery numbered 24 sensors" \
  grep -q "LvSensorDiscovery() END   String 2, Discovered 24" "$SITE_ROOT/var/log/cellpoll.out"

shutdown_site
finish
