# Shared helpers of the integration scenarios. Each scenario runs in private IPC,
# network and mount namespaces (see tests/CMakeLists.txt), under a temporary site root.
set -uo pipefail
bin=${1:?usage: scenario.sh BINDIR}
export SITE_ROOT=$(mktemp -d /tmp/site-scenario-XXXXXX)
export SITE_TIME_SCALE=${SITE_TIME_SCALE:-0.01}
mkdir -p "$SITE_ROOT/home/admin/data" "$SITE_ROOT/var/log"
failures=0
children=()

# Handshake words of the run-time blackboard, as sitectl get prints them (decimal).
MAIN_INIT_DONE=$((0xCC0000CC))     # mainTaskInitComplete: main finished its start sequence
LOOP_RUNNING=$((0x55005500))       # ...TaskInitComplete: the daemon's loop runs
PROCESS_STARTED=$((0x00555500))    # cellPollTaskProcessStarted: cellpoll opened its link
STRINGS_INIT_DONE=$((0xBBBB))      # usStringsInitialized: cellpoll polled its first cycles
REMOTES_INIT_DONE=$((0xCCCC))      # usRemInitialized: auxpoll counted the remote units
CONTROLLER_READY=55                # usSiteControllerInitComplete: main declared the controller ready

ended() { ! kill -0 "$1" 2>/dev/null || grep -q '^[^ ]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }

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

wait_for() {  # wait_for <seconds> <command...>: polls until the command succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

word_is() { [ "$("$bin/sitectl" get "$1" 2>/dev/null | cut -d' ' -f1)" = "$2" ]; }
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
  agent=127.0.0.1:1161
  traplog="$SITE_ROOT/var/log/snmptrapd.log"
  ip link set lo up 2>/dev/null
  mkdir -p "$SITE_ROOT/home/admin/log"
}
start_bg() {  # start_bg <name> <command...>: records the pid in pid_<name>
  local name=$1; shift
  "$@" >>"$SITE_ROOT/$name.out" 2>&1 &
  children+=($!)
  printf -v "pid_$name" '%s' "$!"
}
get() { snmpget -v2c -c public -On -Oqv -t 1 -r 2 "$agent" "$1" 2>/dev/null; }
value_is() { [ "$(get "$1")" = "$2" ]; }
setint() { snmpset -v2c -c private -On -t 1 -r 0 "$agent" "$1" i "$2"; }
