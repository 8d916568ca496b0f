# Shared helpers of the integration scenarios. Each scenario runs in private IPC,
# network and mount namespaces (see tests/CMakeLists.txt), under a temporary site root.
set -uo pipefail
bin=${1:?usage: scenario.sh BINDIR}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export SITE_ROOT=$(mktemp -d /tmp/site-scenario-XXXXXX)
export SITE_TIME_SCALE=${SITE_TIME_SCALE:-0.01}
# The simulated plant answers at once: the bus reply limits shortened, to a twentieth
# of the wire's where sitesim may serve its buses at a real-time priority (it needs the
# right chrt needs), so that a loaded machine's scheduling never delays a reply past
# them; without that right, to 0.3, which it cannot miss.
if [ -z "${SITE_BUS_WAIT_SCALE:-}" ]; then
  if chrt -f 10 true 2>/dev/null; then SITE_BUS_WAIT_SCALE=0.05; else SITE_BUS_WAIT_SCALE=0.3; fi
fi
export SITE_BUS_WAIT_SCALE
mkdir -p "$SITE_ROOT/home/admin/data" "$SITE_ROOT/var/log"
failures=0
children=()
eventlog="$SITE_ROOT/home/admin/log/event.log"

# The site's start order, its waits and the handshake words (sitectl get, decimal).
source "$top/scripts/lib/site.sh"
site_check=check

cleanup() {
  local pid _ running jobs stopped=()
  # Only children still among this shell's jobs: a pid reaped earlier may be another's now.
  jobs=" $(jobs -pr | tr '\n' ' ') "
  for pid in "${children[@]}"; do
    [[ $jobs == *" $pid "* ]] && kill "$pid" 2>/dev/null && stopped+=("$pid")
  done
  # snmpd saves its state on the way out: the site root goes once they have ended.
  for _ in $(seq 50); do
    running=0
    for pid in "${stopped[@]}"; do ended "$pid" || running=1; done
    [ $running -eq 0 ] && break
    sleep 0.1
  done
  "$bin/sitectl" cleanup >/dev/null 2>&1
  rm -rf "$SITE_ROOT"
}
trap cleanup EXIT

check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok   - $what"; else echo "FAIL - $what"; failures=$((failures + 1)); fi
}

# A new jar is named "String S, Jar J"; the comma goes when main first writes its string
# file, which a loaded machine can do after the first checks, so both forms match.
jar_value() {  # jar_value S J FIELD: FIELD volts|temp|sensor of jar J of string S, as sitestat --raw reads it
  "$bin/sitestat" --raw | awk -v s="$1" -v j="$2" -v f="$3" '
    $1 == "jar" && $2 == j && $5 == "String" && ($6 == s || $6 == s ",") {
      for (i = 1; i < NF; i++) if ($i == f) { print $(i + 1); exit } }'
}
near() { local d=$(( $1 - $2 )); [ ${d#-} -le "$3" ]; }  # near A B TOLERANCE

finish() {
  [ $failures -eq 0 ] && { echo "all checks passed"; exit 0; }
  echo "$failures check(s) failed"; exit 1
}

# The SNMP side of a whole-site scenario: the site's snmpd answers on 127.0.0.1:1161 and
# loads no MIB module (the checks compare numeric OIDs); its state, configuration and
# trap log stay below the site root.
snmp_site() {
  export MIBS="" MIBDIRS="" SNMP_PERSISTENT_DIR="$SITE_ROOT/var/lib/snmp" SNMPCONFPATH="$SITE_ROOT/etc/snmp"
  agent=$site_agent
  traplog="$SITE_ROOT/var/log/snmptrapd.log"
  ip link set lo up 2>/dev/null
  mkdir -p "$SITE_ROOT/home/admin/log"
}
start_bg() {  # start_bg <name> <command...>: output in SITE_ROOT/<name>.out, the pid in pid_<name>
  local name=$1; shift
  "$@" >>"$SITE_ROOT/$name.out" 2>&1 &
  site_pid=$!
  children+=($!)
  printf -v "pid_$name" '%s' "$!"
}
get() { snmpget -v2c -c public -On -Oqv -t 1 -r 2 "$agent" "$1" 2>/dev/null; }
value_is() { [ "$(get "$1")" = "$2" ]; }
# One retry: a SET whose answer a loaded machine delays is sent again, not failed.
setint() { snmpset -v2c -c private -On -t 1 -r 1 "$agent" "$1" i "$2"; }
start_trap_arrived() { grep -q "1.3.6.1.6.3.1.1.5.2" "$traplog"; }  # mibagent registered with snmpd

# What the site did, for the checks.
events() {  # events PATTERN: lines of the event log that match
  local n; n=$(grep -c -- "$1" "$eventlog" 2>/dev/null); echo "${n:-0}"
}
events_are() { [ "$(events "$1")" -eq "$2" ]; }  # events_are PATTERN COUNT
log_count() {  # log_count STATE [OID]: alarm-log entries in STATE (of OID only, given one)
  local oid=${2:-}
  "$bin/siteprop" log | awk -v s="$1" -v oid="${oid#.}" '$2 == s && (oid == "" || $NF == oid)' | wc -l
}
log_has() { [ "$(log_count "$@")" -ge 1 ]; }  # log_has STATE [OID]
trap_for() {  # trap_for OID STATE: an alarm trap for OID with that state arrived
  grep "OID: .${1#.}\b" "$traplog" | grep -q "1.3.6.1.4.1.5591.1.11.2.1.1.1.2.3.1.4.[0-9]* = INTEGER: $2"
}
string_field() { "$bin/sitectl" string "$1" get "$2" 2>/dev/null; }  # string_field S FIELD
string_is() { [ "$(string_field "$1" "$2")" = "$3" ]; }               # string_is S FIELD VALUE

shutdown_site() {  # the shutdown code: each daemon this scenario started must end on it
  local name
  "$bin/sitectl" shutdown >/dev/null
  for name in main cellpoll auxpoll mibagent; do
    if [ -n "${site_pids[$name]:-}" ]; then
      check "$name ends on the shutdown code" wait_for 30 ended "${site_pids[$name]}"
    fi
  done
}

# Stand-ins for the pollers' ready words, where no poller runs: main then declares the
# controller ready and writes its files.
pollers_stand_in() {
  "$bin/sitectl" set usStringsInitialized $STRINGS_INIT_DONE >/dev/null
  "$bin/sitectl" set usRemInitialized $REMOTES_INIT_DONE >/dev/null
}

# Time measured in the daemons' own loops, which a loaded machine slows alike.
loops() { "$bin/sitectl" get "$1" 2>/dev/null | cut -d' ' -f1; }
loops_reach() { local n; n=$(loops "$1") && [ "${n:-0}" -ge "$2" ]; }  # loops_reach COUNTER VALUE
mail_conf() {  # mail_conf PORT RECIPIENT...: mail.conf for the site's SMTP sink (AUTH site:lanterns2, STARTTLS)
  local port=$1 n=1 to; shift
  {
    printf '%s\n' "emailAlarms enabled" "SMTPserver 127.0.0.1" "SMTPport $port"
    for to in "$@"; do printf 'toAddress%d %s\n' $n "$to"; n=$((n + 2)); done
    printf '%s\n' "fromAddress controller@site.test" "toHeader Site Operators" "authentication enabled" \
      "serverUserid site" "serverPassword lanterns2" "tlsEncryption enabled"
  } >"$SITE_ROOT/home/admin/conf/mail.conf"
}
passes() {  # passes COUNTER N: waits until the loop counter COUNTER has moved on by N
  local from; from=$(loops "$1")
  [ -n "$from" ] && wait_for 120 loops_reach "$1" $((from + $2))
}
cycle() { passes cellPollTaskLoops $((6 * $1 + 1)); }  # cycle N: N more polling cycles (a step a port)
