#!/usr/bin/env bash
# An operator's own plant from a setup file: scripts/site --setup drops the split-string
# sample into the site; main applies it once the controller is ready, keeps the file
# in the backup directory and restarts the site, which comes up with the strings,
# jars, split strings, limits and enables of the file, in the database (sitestat) and
# over SNMP. A broken setup file dropped afterwards changes nothing and is kept.
# Usage: setup.sh BINDIR
source "$(dirname "$0")/lib.sh"
sample="$top/sim/setups/split.csv"
data="$SITE_ROOT/home/admin/data"
out="$SITE_ROOT/site.out"
snmp_site

"$top/scripts/site" --bin "$bin" --root "$SITE_ROOT" --time-scale "$SITE_TIME_SCALE" \
  --bus-wait "$SITE_BUS_WAIT_SCALE" --setup "$sample" >"$out" 2>&1 &
children+=($!)

get() { snmpget -v2c -c public -On -Oqv -t 1 -r 2 "$agent" "$1" 2>/dev/null | tr -d '"'; }
main_started_again() { [ "$(grep -c "started main" "$out")" -ge 2 ]; }
# Whole outputs first: grep -q ending a pipe early would fail it under pipefail.
stat_has() { grep -qE "$1" <<<"$("$bin/sitestat" --raw)"; }
limits_are() { grep -qxF "$1" <<<"$("$bin/sitestat" --limits | tr -s ' ')"; }
limits_match() { grep -qE "$1" <<<"$("$bin/sitestat" --limits | tr -s ' ')"; }

# Generous limits: a loaded machine stretches the discovery of the file's 64 jars twice
# over; they cost nothing where the site is quick.
check "the site places the setup file" wait_for 60 grep -q "setup file .* placed" "$out"
check "main applies it and the site restarts" wait_for 300 grep -q "controller restart (simulated board reboot)" "$out"
check "the file sits in the backup directory" test -f "$data/backup/SETUP.bak01"
check "and no longer in the data directory" test ! -e "$data/SETUP.CSV"
check "main printed the admittance interval of the file" \
  grep -q "LoadSetupFile() Admittance Interval 30" "$SITE_ROOT/var/log/main.out"
check "the restarted site starts main again" wait_for 120 main_started_again
check "the restarted controller is ready" wait_for 300 word_is usSiteControllerInitComplete $CONTROLLER_READY

# The model, as the database holds it.
check "string 1: the file's name and 40 jars" stat_has "^string +1 .*UPS String +jars 40 "
check "string 2: the file's name and 24 jars" stat_has "^string +2 .*Telecom 48 V +jars 24 "
check "split mode" stat_has "virtual-string mode 3"
for e in 101 102; do
  check "substring $e of string 1: 20 jars" stat_has "^substring +$e .* jars 20 "
done
for e in 201 202; do
  check "substring $e of string 2: 12 jars" stat_has "^substring +$e .* jars 12 "
done
check "jar 1.21 belongs to substring 102" stat_has "^ +jar 21 +row +[0-9]+ +String 1,? Jar 21 .* in 102 *$"
check "string 1 voltage limits" \
  limits_are "limits string 1 voltage enable 15 HIHI 5800 HI 5600 LO 5000 LOLO 4800 deadband 20"
check "jar 1.3 voltage limits" \
  limits_are "limits jar 1.3 voltage enable 15 HIHI 1500 HI 1440 LO 1280 LOLO 1200 deadband 10"
check "cell 2.24 voltage limits" \
  limits_are "limits jar 2.24 voltage enable 15 HIHI 250 HI 240 LO 210 LOLO 200 deadband 2"
check "jar temperature: HI and HIHI enabled" limits_match "^limits jar 2.5 temp enable 12 HIHI 40 HI 35 "
check "substring 101 voltage limits" \
  limits_are "limits substring 101 voltage enable 15 HIHI 2900 HI 2800 LO 2500 LOLO 2400 deadband 10"
check "substring 202 voltage limits" limits_match "^limits substring 202 voltage enable 15 HIHI 288 HI 282 "
check "string 2 alarm enables" \
  limits_match "^enables string 2 discharge 1=[0-9] 2=2 com 1=[0-9] 2=3 aggregate 1=[0-9] 2=3$"
check "substring 201 alarm enables" limits_match "^enables substring 201 discharge 1=[0-9] 2=2 "
check "electrolyte enables of jar 1.40" limits_match "^enables jar 1.40 electrolyte .* 3=2 4=3"

# The same over SNMP.
check "SNMP answers" wait_for 120 value_is .1.3.6.1.4.1.61937.1.1.1.4.8.0 3
bat=.1.3.6.1.4.1.61937.1.1.1.4
check "SNMP: the site location" value_is $bat.5.0 "Lab bench, rack 2"
check "SNMP: string 1's jar count" value_is $bat.3.1.2.1 40
check "SNMP: string 2's name" value_is $bat.3.1.5.2 "Telecom 48 V"
check "SNMP: substring 102's jar count" value_is $bat.6.1.2.102 20
check "SNMP: substring 201's jar count" value_is $bat.6.1.2.201 12
analog=.1.3.6.1.4.1.5591.1.1.1.1
check "SNMP: HIHI of jar 1.3's voltage" value_is $analog.4.16$bat.4.1.7.1.3 1500
check "SNMP: LOLO of cell 2.7's voltage" value_is $analog.7.16$bat.4.1.7.2.7 200
check "SNMP: HI of string 1's voltage" value_is $analog.5.15$bat.3.1.6.1 5600
check "SNMP: HIHI of substring 101's voltage" value_is $analog.4.15$bat.6.1.6.101 2900
enable_hex() { get "$analog.2.$1" | tr -d ' \n'; }
check "SNMP: jar 1.3's voltage limits are enabled" test "$(enable_hex 16$bat.4.1.7.1.3)" = "0F"
discrete=.1.3.6.1.4.1.5591.1.1.3.1
check "SNMP: string 2's sensor-com alarm is minor" value_is $discrete.3.15$bat.3.1.14.2.2 3

# A broken file is refused as a whole, kept, and changes nothing.
printf 'Initial Cell Admittance\r\n#jars,12,12\r\n#JV,\r\nHIHI,9.00\r\n' >"$data/setup.csv"
check "a cut file is refused, naming key and line" \
  wait_for 120 grep -q "key #JV,, line 3: file refused" "$SITE_ROOT/var/log/main.out"
check "it is kept in the backup directory" wait_for 60 test -f "$data/backup/setup.bak01"
check "nothing changed" limits_match "^limits jar 1.3 voltage enable 15 HIHI 1500 "
check "no restart is asked for" word_is uiControllerResetRequired 0

if [ $failures -gt 0 ]; then  # what the checks saw
  "$bin/sitestat" --raw; "$bin/sitestat" --limits | grep -E "string|jar 1\.3 |substring"
fi
"$bin/sitectl" shutdown >/dev/null
finish
