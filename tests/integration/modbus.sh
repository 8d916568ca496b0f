#!/usr/bin/env bash
# The Modbus TCP server on the simulated site, read and written by Debian's pymodbus
# client: a jar voltage simctl set, a string's values, the alarm bit of a jar driven
# past its enabled limit; a HIHI limit written through a holding register, served over
# SNMP and stored in the string's data file; each exception and each bad connection
# (malformed header, request cut mid-frame, silent client, one client too many)
# answered or closed and counted. Last, sitemodbus is killed: the process monitor
# restarts the controller (controller clock at a twentieth), and the restarted site
# serves the written limit again over SNMP and Modbus.
# Usage: modbus.sh BINDIR
source "$(dirname "$0")/lib.sh"
clock=0.05
export SITE_CLOCK_SCALE=$clock
snmp_site
port=15020
logs="$SITE_ROOT/home/admin/log"

# The independent client: pymodbus from Debian's python3-pymodbus (the system Python).
client="$SITE_ROOT/client.py"
cat >"$client" <<'PY'
import socket, sys
from pymodbus.client import ModbusTcpClient
port, what = int(sys.argv[1]), sys.argv[2]
if what == "raw":  # raw HEX: send the bytes, print the answer, "closed" when the server closes
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(10)
    s.sendall(bytes.fromhex(sys.argv[3]))
    try:
        data = s.recv(300)
        print(data.hex() if data else "closed")
    except socket.timeout:
        print("timeout")
    sys.exit(0)
args = [int(a) for a in sys.argv[3:]]
if what == "crowd":  # crowd N: N connections one after the other; "open A, closed B" at once
    socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(args[0])]
    socks[-1].settimeout(1)
    try:
        last_closed = socks[-1].recv(1) == b""
    except socket.timeout:
        last_closed = False
    still_open = 0
    for s in socks[:-1]:
        s.setblocking(False)
        try:
            s.recv(1)
        except BlockingIOError:
            still_open += 1
    print("open %d, last closed %s" % (still_open, last_closed))
    sys.exit(0)
c = ModbusTcpClient("127.0.0.1", port=port, timeout=3)
c.connect()
unit = args[2] if len(args) > 2 else 1
if what == "ir":
    r = c.read_input_registers(args[0], args[1], slave=unit)
elif what == "hr":
    r = c.read_holding_registers(args[0], args[1], slave=unit)
elif what == "di":
    r = c.read_discrete_inputs(args[0], args[1], slave=unit)
elif what == "coils":
    r = c.read_coils(args[0], args[1], slave=unit)
elif what == "write":
    r = c.write_register(args[0], args[1], slave=unit)
if r.isError():
    print("exception %d" % getattr(r, "exception_code", -1))
elif what == "di":
    print(" ".join(str(int(b)) for b in r.bits[:args[1]]))
elif what == "write":
    print("written")
else:
    print(" ".join(str(v) for v in r.registers))
c.close()
PY
mb() { /usr/bin/python3 "$client" $port "$@" 2>>"$SITE_ROOT/client.err"; }
mb_is() { local want=$1; shift; [ "$(mb "$@")" = "$want" ]; }
stat_has() { "$bin/sitestat" modbus | grep -q -- "$1"; }

site_start --without smtp --plant small --modbus-port $port --args sitemodbus "--idle-seconds 2"
check "sitemodbus reports its loop running" wait_for 10 word_is uiModBusTaskInitComplete $LOOP_RUNNING
check "mibagent registers with snmpd (its start trap arrives)" wait_for 30 start_trap_arrived

# Jar 1.3 of the small plant: input registers 10000 + 1000·1 + 20·3 + k.
jar13=11060 jar14=11080
check "jar 1.3's voltage as polled (13.50 V in 0.01 V)" wait_for 20 mb_is "1350" ir $jar13 1
"$bin/simctl" set 1 3 voltage 12.75 >/dev/null
check "the voltage simctl set is read over Modbus" wait_for 30 mb_is "1275" ir $jar13 1
check "unit ids 0 and 255 are answered too" test "$(mb ir $jar13 1 0) $(mb ir $jar13 1 255)" = "1275 1275"
read -r volts fcurrent dcurrent temp state discharge jars bank runtime spread com <<<"$(mb ir 1100 11)"
check "string 1: state normal, not discharging, communicating ($state $discharge $com)" \
  test "$state $discharge $com" = "1 1 1"
check "string 1: its jar count and voltage as the database holds them ($jars jars, $volts x 0.1 V)" \
  test "$jars" = "$("$bin/sitectl" string 1 get usZulBatStringJars)" -a \
       "$volts" = "$("$bin/sitectl" string 1 get usZulBatStringVoltage)"
check "string 1 has no bank: its run time reads no-reading 32100" test "$bank $runtime" = "0 32100"
check "map version 1 at input register 0" mb_is "1" ir 0 1

# Enable jar 1.3's limits through its holding register (enable bits, item 5), drive it
# past HIHI (16.00 V): its alarm bits (discrete inputs: alarm, major) come up.
check "jar 1.3's limits read their defaults (LOLO LO HI HIHI deadband enable)" \
  mb_is "1000 1100 1500 1600 10 0" hr $jar13 6
check "the enable bits are written" mb_is "written" write $((jar13 + 5)) 15
check "no alarm bit while the voltage is nominal" mb_is "0 0 0 0" di $jar13 4
"$bin/simctl" set 1 3 voltage 16.5 >/dev/null
check "the jar's voltage alarm and major alarm bits come up" wait_for 60 mb_is "1 1 0 0" di $jar13 4
check "the controller's major-alarm bit too" wait_for 10 mb_is "1" di 0 1

# A HIHI limit through a holding register: served over SNMP, stored by main.
hihi=.1.3.6.1.4.1.5591.1.1.1.1.4.16.1.3.6.1.4.1.61937.1.1.1.4.4.1.7.1.4
check "HIHI 15.50 V is written to jar 1.4" mb_is "written" write $((jar14 + 3)) 1550
check "SNMP serves the limit written over Modbus" wait_for 10 value_is $hihi 1550
holds_1550() { od -An -tx1 -v "$SITE_ROOT/home/admin/data/string1.d" | tr -d '\n' | grep -q " 0e 06"; }
check "main stores it in string 1's data file" wait_for 90 holds_1550

# Each exception: illegal function, address, count, read-only register, value out of range.
check "read coils: exception 1 (illegal function)" mb_is "exception 1" coils 0 1
check "an address outside the map: exception 2" mb_is "exception 2" ir 500 1
check "126 registers: exception 3" mb_is "exception 3" ir 0 126
check "a write to the map version's address: exception 2" mb_is "exception 2" write 0 1
check "HIHI 320.01 V, beyond the SNMP range: exception 3" mb_is "exception 3" write $((jar14 + 3)) 32001
check "the refused value left the limit alone" mb_is "1550" hr $((jar14 + 3)) 1
check "another unit id: exception 11 (gateway target)" mb_is "exception 11" ir 0 1 9

# Bad connections: each closed and counted, never a stalled server.
check "a header with protocol id 1 is closed" mb_is "closed" raw 000100070006010400000001
check "a request cut mid-frame is closed after the idle time" mb_is "closed" raw 0001000000060104
check "a client that sends nothing is closed after the idle time" mb_is "closed" raw ""
check "a ninth connection is closed at once, eight stay" mb_is "open 8, last closed True" crowd 9
check "the server still answers" mb_is "1" ir 0 1
check "sitestat counts the bad frame" stat_has "closed for bad frames: 1,"
check "sitestat counts the refused and the idle connections" stat_has "1 refused (limit reached), [2-9] closed idle or cut"
check "sitestat counts the exceptions" stat_has "with an exception"
"$bin/sitestat" modbus >"$SITE_ROOT/sitestat-modbus.txt"

# Stopped alone through its own shutdown word, it ends in order and leaves the process
# monitor nothing to watch; started again, it serves again.
"$bin/sitectl" set uiModBusShutdownRequest $((0xAA0000AA)) >/dev/null
check "sitemodbus ends on its own shutdown word" wait_for 10 ended "$pid_sitemodbus"
wait "$pid_sitemodbus"; status=$?
check "in order (status $status), its loop word cleared" test "$status" -eq 0 -a "$(loops uiModBusTaskInitComplete)" = 0
site_part sitemodbus
check "started again, it answers" wait_for 10 mb_is "1" ir 0 1

# The process monitor: sitemodbus killed, its counter stops; after 600 controller
# seconds the controller restarts (main ends with the reboot's status 100).
kill -KILL "$pid_sitemodbus"
killed=$SECONDS
late=$(awk -v c="$clock" 'BEGIN { printf "%d", 840 * c + 30 }')
check "the process monitor asks for a controller restart" \
  wait_for "$late" word_is uiControllerResetRequired $((0x67CCCF69))
check "not before the limit (600 controller seconds)" test $((SECONDS - killed)) -ge "$(awk -v c="$clock" 'BEGIN { printf "%d", 600 * c }')"
check "main ends with the simulated reboot" wait_for 60 ended "$pid_main"
wait "$pid_main"; status=$?
check "its status is the reboot's (100)" test "$status" -eq 100
check "the error log names the ModBus process" wait_for 10 grep -q "ModBus Process" "$logs/error.log"
for name in cellpoll auxpoll mibagent; do wait_for 30 ended "${site_pids[$name]}"; done
"$bin/sitectl" cleanup >/dev/null
site_start --from main --to main --no-ready
check "the Modbus settings survived the restart in main's data file" \
  test "$("$bin/sitectl" modbus)" = "modbus enabled, port $port, unit id 1"
site_start --from sitemodbus --no-ready
check "the restarted controller is ready" wait_for 150 word_is usSiteControllerInitComplete $CONTROLLER_READY
check "the HIHI written over Modbus survived the restart (SNMP)" wait_for 30 value_is $hihi 1550
check "and over Modbus" wait_for 10 mb_is "1550" hr $((jar14 + 3)) 1
shutdown_site
check "sitemodbus ends on the shutdown code" wait_for 30 ended "${site_pids[sitemodbus]}"
wait "${site_pids[sitemodbus]}"; status=$?
check "in order (status $status)" test "$status" -eq 0
check "no crash on its way out" bash -c "! grep -q ABNORMAL '$SITE_ROOT/sitemodbus.out'"
finish
