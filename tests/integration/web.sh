#!/usr/bin/env bash
# The web interface on a whole site, through a real headless Chromium: the user reads
# and is refused changes, the administrator stores a jar's HIHI limit and enable and
# is refused a bad netmask; simctl drives the jar past the limit and the alarm shows on
# the alarms page and over SNMP; screenshots of the overview and a string page are
# saved; /metrics passes promtool. A Modbus interface unit plugged into the running plant
# with a Narada and a Delta pack: the packs page shows both with their figures and
# cells (a screenshot saved). Killing siteweb makes the process monitor restart
# the controller, which comes back with the limit from its data file; a good IPv4
# request from the page is applied by main (ipv4.conf, recorded command, reboot), and
# siteweb's own stop word ends it in order.
# The controller clock runs at a twentieth, so the monitor's 3-minute grace and its
# even-minute checks pass in seconds.
source "$(dirname "$0")/lib.sh"
clock=0.05
export SITE_CLOCK_SCALE=$clock
snmp_site
conf=$SITE_ROOT/home/admin/conf
commands=$SITE_ROOT/var/log/board-commands.log
shots=${WEB_SCREENSHOTS:-$bin/../web-screenshots}
mkdir -p "$conf" "$SITE_ROOT/sys/class/net/eth0" "$shots"
cp "$top/packaging/board/conf/ipv4.conf" "$conf/ipv4.conf"
echo 1 >"$SITE_ROOT/sys/class/net/eth0/carrier"
url=http://127.0.0.1:$site_web_port/
# Debian's python3, where python3-selenium is installed (not another python3 on PATH).
# browser STEP DESCRIPTION: one step of tests/integration/web_browser.py, its own checks
# shown beneath when it fails.
browser() {
  /usr/bin/python3 "$top/tests/integration/web_browser.py" "$1" "$url" "$shots" >"$SITE_ROOT/browser-$1.out" 2>&1
  local status=$?
  check "$2" test $status -eq 0
  [ $status -eq 0 ] || sed 's/^/    browser: /' "$SITE_ROOT/browser-$1.out"
}
jar13=.1.3.6.1.4.1.61937.1.1.1.4.4.1.7.1.3
hihi=.1.3.6.1.4.1.5591.1.1.1.1.4.16${jar13}   # the analog table's HIHI limit of jar 1.3's voltage
state=.1.3.6.1.4.1.5591.1.1.1.1.3.16${jar13}  # and its current alarm state
begun=$SECONDS
# main's exit status once it has ended (never a wait on a main still running).
reboot_status() {
  local status=none
  if ended "$pid_main"; then wait "$pid_main"; status=$?; fi
  check "its status is the reboot's (100, was $status)" test "$status" = 100
}

site_start --without smtp --plant small
site_part siteweb
check "it reports its loop running" wait_for 10 word_is webTaskInitComplete $LOOP_RUNNING
check "and counts its loops for the process monitor" passes webTaskLoops 5
# Lithium packs behind a Modbus interface unit put on the running plant: a Narada pack at
# device 3 (as it comes: 52.8 V, 80 % charged) and a Delta pack at device 5. auxpoll finds
# and identifies them while the checks below run; the packs page is read further on.
"$bin/simctl" mbi 1 plug >/dev/null
"$bin/simctl" pack 1 3 add narada >/dev/null
"$bin/simctl" pack 1 5 add delta >/dev/null
for field in "volts 51.2" "current -2" "soc 64" "cell2 3.25"; do
  "$bin/simctl" pack 1 5 set $field >/dev/null
done

# The metrics as Prometheus's own checker reads them.
curl -s "${url}metrics" >"$SITE_ROOT/metrics.txt"
check "promtool finds nothing wrong with /metrics" promtool check metrics <"$SITE_ROOT/metrics.txt"
check "the jar gauges are there" grep -q '^site_jar_voltage_volts{string="1",jar="3",name="[^"]*"} 13\.' "$SITE_ROOT/metrics.txt"
check "the controller is ready" grep -qx 'site_controller_ready 1' "$SITE_ROOT/metrics.txt"
check "a page outside the set is a 404" test "$(curl -s -o /dev/null -w '%{http_code}' "${url}../etc/passwd")" = 404
check "the data needs a login" test "$(curl -s -o /dev/null -w '%{http_code}' "${url}api/overview")" = 401
big=$(head -c 20000 /dev/zero | tr '\0' a)
check "an oversized body is refused (413)" \
  test "$(curl -s -o /dev/null -w '%{http_code}' --data "password=$big" "${url}api/login")" = 413
# A request cut mid-header: the server keeps serving the others.
exec 7<>/dev/tcp/127.0.0.1/$site_web_port && printf 'GET /metrics HTTP/1.1\r\nHost: x' >&7
check "a request cut mid-header leaves the others served" curl -sf -o /dev/null "${url}app.js"
exec 7>&-

browser roles "the user reads, the administrator changes (headless Chromium)"
check "jar 1.3's HIHI limit is 14.00 V over SNMP" test "$(get $hihi)" = 1400
"$bin/simctl" set 1 3 voltage 14.5 >/dev/null
check "simctl's jar 1.3 above its limit raises the HIHI alarm (over SNMP)" wait_for 60 value_is $state 2
browser alarm "the alarms page shows it; screenshots of the overview and string 1"
check "the screenshots are saved" test -s "$shots/web-overview.png" -a -s "$shots/web-string.png"
packs_begun=$SECONDS
check "the Delta pack at MBI 1 device 5 is identified" \
  wait_for 90 events_are "MBI 1 device 5 identified as a Delta pack" 1
browser packs "the packs page shows both packs and the Delta pack's cells; its screenshot"
check "the packs screenshot is saved" test -s "$shots/web-packs.png"
echo "packs part: $((SECONDS - packs_begun)) s"
curl -s "${url}metrics" >"$SITE_ROOT/metrics2.txt"
check "the alarm is a series of /metrics" \
  grep -q '^site_alarm_active{string="1",jar="3",property="voltage",level="HIHI",severity="major"} 1$' "$SITE_ROOT/metrics2.txt"
"$bin/simctl" set 1 3 voltage 13.5 >/dev/null

# The process monitor: siteweb killed, its counter stops, the controller restarts.
kill -KILL "$pid_siteweb"
# The reset word, or main already gone with it: a fast restart may end main between
# two looks at the word.
reset_asked() { word_is uiControllerResetRequired $((0x67CCCF69)) || ended "$pid_main"; }
check "the process monitor restarts the controller for the stopped web process" wait_for 60 reset_asked
check "main ends with the simulated reboot" wait_for 60 ended "$pid_main"
reboot_status
check "the event log tells why" wait_for 10 grep -q "System,Process Monitor,Web Process stopped" "$eventlog"
for d in cellpoll auxpoll mibagent; do wait_for 30 ended "${site_pids[$d]}"; done

# The site comes back as the board would, with the limit from the data file.
site_start --from main --plant small
site_part siteweb
check "jar 1.3's HIHI limit came back from the data file (SNMP)" test "$(get $hihi)" = 1400
browser limit "and on the string page"

# A good IPv4 request from the page: main writes ipv4.conf and reboots with it.
browser ipv4 "a good IPv4 change is requested from the page"
check "main applies it with the simulated reboot" wait_for 60 ended "$pid_main"
reboot_status
check "ipv4.conf holds the new address" grep -q '^ipv4Address 10.0.0.5$' "$conf/ipv4.conf"
check "the debug log records the change" wait_for 10 grep -q "IPv4 address changed ip 10.0.0.5 gw 10.0.0.1 nm 255.255.255.0" "$SITE_ROOT/home/admin/log/debug.log"
check "siteweb ends with the controller" wait_for 30 ended "$pid_siteweb"

# Its own stop word: siteweb alone on the database, asked to stop, ends in order.
site_part siteweb
"$bin/sitectl" set tq7WebShutdownRequest $((0xAA0000AA)) >/dev/null
check "siteweb ends on tq7WebShutdownRequest" wait_for 10 ended "$pid_siteweb"
wait "$pid_siteweb"; status=$?
check "in order (status 0, its counters reported)" \
  bash -c "[ $status -eq 0 ] && grep -q 'siteweb Shutting down, webShutdownReq 0xAA0000AA' '$SITE_ROOT/siteweb.out'"
echo "web scenario: $((SECONDS - begun)) s"
# The daemons' output and the logs of a failed run, kept beside the screenshots.
if [ $failures -ne 0 ]; then
  mkdir -p "$shots/failed-run"
  cp "$SITE_ROOT"/*.out "$SITE_ROOT"/home/admin/log/*.log "$shots/failed-run/" 2>/dev/null
  echo "the daemons' output and logs are in $shots/failed-run"
fi
finish
