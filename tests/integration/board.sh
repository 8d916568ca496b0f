#!/usr/bin/env bash
# The controller's own I/O on the simulated board (main, mibagent, snmpd, snmptrapd and
# the log drainer; no battery plant: the pollers' start-up words are set by hand): the
# MAC read from the board's 1-Wire memory; a relay SET over SNMP driving the board; a
# contact input served with its alarm and trap; an input turned temperature sensor,
# whose disturbed reads fail its check until the sensor shows failed; the AC line and
# board temperature served; the watchdog served; a long button press restoring the
# network defaults and restarting; a damaged MAC memory giving the factory address with
# a logged error; a short press restarting.
source "$(dirname "$0")/lib.sh"
snmp_site
logs="$SITE_ROOT/home/admin/log"
conf="$SITE_ROOT/home/admin/conf"
commands="$SITE_ROOT/var/log/board-commands.log"
mkdir -p "$conf"
printf 'ipv4Address 10.1.2.3\nipv4Gateway 10.1.2.1\nipv4Netmask 255.255.255.0\ndhcpClient disable\n' \
  >"$conf/ipv4.conf"
board() { "$bin/simctl" board "$@"; }
shows() { board show | grep -q -- "$1"; }  # shows TEXT: simctl board show has the line

# The log drainer stays through the restarts, as it does on the board.
site_start --only snmptrapd,snmpd,sitelog
start_controller() {
  site_check= site_part main || return 1
  pollers_stand_in
  wait_for 30 word_is usSiteControllerInitComplete $CONTROLLER_READY
}
restarted() {  # restarted: main ended as a simulated reboot (status 100)
  wait_for 60 ended "$pid_main" || return 1
  wait "$pid_main"
  [ $? -eq 100 ]
}

check "the controller starts and is ready" start_controller
site_part mibagent
check "mibagent registers with snmpd" wait_for 30 start_trap_arrived

# The MAC comes from the board's memory, not the factory fallback.
check "the MAC is read from the memory" wait_for 10 grep -q "MAC read successful.*02:4B:31:17:05:2A" "$logs/debug.log"
check "and given to the interface" grep -q "configmac.sh 02:4B:31:17:05:2A" "$commands"
check "sitestat shows it" bash -c "'$bin/sitestat' board | grep -q '^MAC 02:4B:31:17:05:2A'"
# A slot the scheduler stretches may fail an attempt; the start's retries absorb it.
check "no MAC failure at start" bash -c "! grep -q 'Reading MAC Address from OneWire memory failed' '$logs/error.log' 2>/dev/null"

# Relays: the default control word energises both; a SET releases relay 1 on the board.
dranel=.1.3.6.1.4.1.61937.1.1.1.6
check "both relays are energised by default" wait_for 10 shows "relays: 1 energised, 2 energised"
check "relay 1's present state is served" value_is $dranel.4.1.4.1 1
check "relay 1 is asked to release over SNMP" setint $dranel.4.1.3.1 2
check "the board releases relay 1" wait_for 10 shows "relays: 1 released, 2 energised"
check "its present state is served" wait_for 10 value_is $dranel.4.1.4.1 2
check "and the output scalar" value_is $dranel.1.8.0 2
check "energised again over SNMP" setint $dranel.4.1.3.1 1
check "the board energises it" wait_for 10 shows "relays: 1 energised, 2 energised"

# A contact input: its closed state made a major alarm, then closed on the board.
input=$dranel.1.6.0
discrete=.1.3.6.1.4.1.5591.1.1.3.1
check "input 1 is open" value_is $input 1
check "the alarm LED shows no alarm" wait_for 10 shows "LEDs: alarm colour 1"
check "input 1 closed is made a major alarm" setint $discrete.3.14$input.2 2
board input 1 closed >/dev/null
check "the closed input is served" wait_for 10 value_is $input 2
check "in the input table too" value_is $dranel.3.1.2.1 2
check "the major trap arrives" wait_for 30 trap_for $input 6
check "sitestat shows it" bash -c "'$bin/sitestat' board | grep -q 'input 1 .*contact closed major'"
check "the alarm LED blinks colour 2" wait_for 10 shows "LEDs: alarm colour 2"
board input 1 open >/dev/null
check "open again: the clear trap" wait_for 30 trap_for $input 1

# Input 2 as a temperature sensor; then its reads disturbed until it shows failed.
check "input 2 is made a temperature sensor" setint $dranel.3.1.6.2 4
board input 2 sensor 23.5 >/dev/null
check "its temperature is served (0.1 degC)" wait_for 30 value_is $dranel.3.1.7.2 235
check "its sensor is good" value_is $dranel.3.1.8.2 1
board input 2 fault 1000 >/dev/null
check "disturbed reads fail the check: the sensor shows failed" wait_for 60 value_is $dranel.3.1.8.2 2
no_number() { ! get "$1" | grep -q '^-\?[0-9]'; }  # a value without a reading is not served
check "with no reading" no_number $dranel.3.1.7.2
check "and its errors counted" bash -c "[ \$(snmpget -v2c -c public -Oqv $agent $dranel.3.1.10.2) -ge 6 ]"
check "main says why" grep -q "CRC Error" "$SITE_ROOT/main.out"
board input 2 fault 0 >/dev/null
check "clean reads again: good" wait_for 30 value_is $dranel.3.1.8.2 1

# The AC line through the ADC, the board temperature over the two-wire bus.
near_value() { local v; v=$(get "$1") && near "$v" "$2" "$3"; }
board line 125 >/dev/null
check "the line voltage is served" wait_for 30 near_value $dranel.1.4.0 125 2
board line off >/dev/null
check "no transformer: no value" wait_for 30 value_is $dranel.1.4.0 32766
board temp 33 >/dev/null
check "the board temperature is served" wait_for 30 value_is $dranel.1.3.0 33
check "as the controller temperature too" value_is .1.3.6.1.4.1.61937.1.1.1.8.1.1.0 33
check "the watchdog is disabled and served" shows "watchdog: disabled (mode 0x3FF0AFF0), served [1-9]"

# A long press: network defaults in ipv4.conf, then the restart.
board button long >/dev/null
check "a long press restores the network defaults" wait_for 30 grep -q "User,Restored default IP v4 address" "$logs/debug.log"
check "ipv4.conf holds the default address" grep -q "^ipv4Address 192.168.2.200" "$conf/ipv4.conf"
check "and the controller restarts" restarted

# A damaged memory: the factory address, with the error logged.
board mac corrupt >/dev/null
check "the controller starts again" start_controller
check "the damaged memory is refused" grep -q "Read MAC Address from OneWire Memory" "$SITE_ROOT/main.out"
check "the failure is logged" wait_for 10 grep -q "Reading MAC Address from OneWire memory failed" "$logs/error.log"
check "the factory address stands in" bash -c "'$bin/sitestat' board | grep -q '^MAC 02:4B:31:00:00:00'"

# A short press only restarts.
board button short >/dev/null
check "a short press restarts" wait_for 30 grep -q "User,Reset using button" "$logs/debug.log"
check "and the controller restarts" restarted
finish
