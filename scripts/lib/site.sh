# The start of a simulated site, in the one order that scripts/site and the integration
# scenarios share: snmptrapd, snmpd, the SMTP server, the log drainer, the battery
# plant, then the daemons of the board (main first: it creates the database the others
# attach to; mibagent last: it joins snmpd once main has declared the controller ready).
#
# Sourced. The caller sets
#   bin        the directory of the site's programs (build/bin)
#   top        the checkout
#   SITE_ROOT  the site root (exported: every program of the site finds its files there)
# and defines
#   start_bg NAME COMMAND...   starts COMMAND in the background, its output where the
#                              caller keeps it, and sets site_pid to its pid
# A wait of the start reports through the command named by site_check (empty: quietly,
# by its status); the scenarios name their check.

# Handshake words of the run-time blackboard, as sitectl get prints them (decimal).
MAIN_INIT_DONE=$((0xCC0000CC))     # mainTaskInitComplete: main finished its start sequence
LOOP_RUNNING=$((0x55005500))       # ...TaskInitComplete: the daemon's loop runs
PROCESS_STARTED=$((0x00555500))    # cellPollTaskProcessStarted: cellpoll opened its link
STRINGS_INIT_DONE=$((0xBBBB))      # usStringsInitialized: cellpoll polled its first cycles
REMOTES_INIT_DONE=$((0xCCCC))      # usRemInitialized: auxpoll counted the remote units
CONTROLLER_READY=55                # usSiteControllerInitComplete: main declared the controller ready

site_order=(snmptrapd snmpd smtp sitelog sitesim main sitemodbus cellpoll auxpoll mibagent)
site_check=""
site_agent=127.0.0.1:${SNMP_PORT:-1161}
site_plant=""                  # sitesim's plant: a file, or a name in sim/plants
site_daemons=""                # the four daemons from here instead of $bin
site_wrapper=()                # each daemon runs as WRAPPER... DAEMON (an emulator)
site_smtp_port=${SITE_SMTP_PORT:-2525}
site_smtp_auth=site:site
site_smtp_args=()              # more options of scripts/mail/smtp-sink (a slow or bad server)
site_modbus_port=""            # sitemodbus runs, enabled on 127.0.0.1:PORT, only when set
declare -gA site_env=()        # per daemon: env(1) arguments (NAME=VALUE, -u NAME)
declare -gA site_args=()       # per daemon: arguments after --foreground
declare -gA site_pids=()       # per part: the pid of its last start

ended() { ! kill -0 "$1" 2>/dev/null || grep -q '^[^ ]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }

wait_for() {  # wait_for <seconds> <command...>: polls until the command succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

wait_while() {  # wait_while <pid> <seconds> <command...>: wait_for, given up once <pid> has ended
  local pid=$1 deadline=$((SECONDS + $2)); shift 2
  until "$@" >/dev/null 2>&1; do
    { [ $SECONDS -ge $deadline ] || ended "$pid"; } && return 1
    sleep 0.1
  done
}

word_is() { [ "$("$bin/sitectl" get "$1" 2>/dev/null | cut -d' ' -f1)" = "$2" ]; }

# An SNMP value that starts with a digit: an answer, not "No Such Object".
site_snmp_number() {
  local v
  v=$(MIBS="" snmpget -v2c -c public -On -Oqv -t 1 -r 0 "$site_agent" "$1" 2>/dev/null) && [[ $v =~ ^[0-9] ]]
}
site_agent_serves() { site_snmp_number .1.3.6.1.4.1.61937.1.1.1.4.2.0; }
site_listens() { [ -n "$(ss -Hltn "sport = :$1" 2>/dev/null)" ]; }  # site_listens TCP-PORT

site_wait() {  # site_wait DESCRIPTION WAIT-COMMAND...
  if [ -n "$site_check" ]; then "$site_check" "$@"; else "${@:2}"; fi
}

site_part() {  # site_part NAME: starts one part of the site and waits until it serves
  local name=$1 plant=$site_plant cmd=() words=()
  case $name in
    snmptrapd|snmpd) start_bg "$name" "$top/scripts/snmp/run" "$name" ;;
    smtp)
      "$top/scripts/mail/make-cert" "$SITE_ROOT/etc/tls" || return 1
      start_bg smtp "$top/scripts/mail/smtp-sink" --port "$site_smtp_port" --dir "$SITE_ROOT/var/mail" \
        --cert "$SITE_ROOT/etc/tls/smtp.crt" --key "$SITE_ROOT/etc/tls/smtp.key" --auth "$site_smtp_auth" \
        "${site_smtp_args[@]}" ;;
    sitelog) start_bg sitelog "$bin/sitelog" ;;
    sitesim)
      [ -n "$plant" ] && [ ! -f "$plant" ] && plant=$top/sim/plants/$plant.plant
      start_bg sitesim "$bin/sitesim" ${plant:+--plant "$plant"} ;;
    main|cellpoll|auxpoll|mibagent)
      cmd=("${site_wrapper[@]}" "${site_daemons:-$bin}/$name" --foreground)
      read -ra words <<<"${site_args[$name]:-}"; cmd+=("${words[@]}")
      read -ra words <<<"${site_env[$name]:-}"
      [ ${#words[@]} -gt 0 ] && cmd=(env "${words[@]}" "${cmd[@]}")
      start_bg "$name" "${cmd[@]}" ;;
    sitemodbus)
      # Off unless asked for, as on a new board: the settings main saves enable it.
      [ -n "$site_modbus_port" ] || return 0
      "$bin/sitectl" modbus port "$site_modbus_port" >/dev/null &&
        "$bin/sitectl" modbus enable >/dev/null || return 1
      cmd=("${site_wrapper[@]}" "${site_daemons:-$bin}/sitemodbus" --foreground --address 127.0.0.1)
      read -ra words <<<"${site_args[$name]:-}"; cmd+=("${words[@]}")
      start_bg sitemodbus "${cmd[@]}" ;;
    *) echo "site: no part '$name' (${site_order[*]})" >&2; return 2 ;;
  esac
  site_pids[$name]=$site_pid
  case $name in
    snmpd) site_wait "snmpd answers" wait_while "$site_pid" 30 site_snmp_number .1.3.6.1.2.1.1.3.0 ;;
    smtp) site_wait "the SMTP server listens" wait_while "$site_pid" 30 site_listens "$site_smtp_port" ;;
    sitesim) site_wait "sitesim serves its plant" wait_while "$site_pid" 30 test -S "$SITE_ROOT/var/run/sitesim.sock" ;;
    main) site_wait "main finishes its start sequence" \
            wait_while "$site_pid" 60 word_is mainTaskInitComplete $MAIN_INIT_DONE ;;
    sitemodbus) site_wait "sitemodbus listens" wait_while "$site_pid" 30 site_listens "$site_modbus_port" ;;
  esac
}

# site_start [options]: the parts of the site in their order, then, once mibagent is
# among them, the wait until the controller is ready and mibagent answers over snmpd.
#   which parts (default all):
#     --only A,B  --without A,B  --from NAME  --to NAME
#   settings, kept for later calls and for site_part:
#     --plant FILE|NAME      sitesim's plant (sim/plants/NAME.plant)
#     --daemons DIR          main, cellpoll, auxpoll and mibagent from DIR
#     --wrapper "CMD ARGS"   each daemon run as CMD ARGS DAEMON (an emulator)
#     --env DAEMON "ARGS"    env(1) arguments for a daemon: CONSOLE_LOG_CAP_KB=1, -u MIBS
#     --args DAEMON "ARGS"   a daemon's arguments after --foreground
#     --smtp-port N  --smtp-auth USER:PASSWORD
#     --smtp-args "ARGS"     more smtp-sink options: "--greeting-delay 6 --no-starttls"
#     --modbus-port N        run sitemodbus, enabled on 127.0.0.1:N
#   --no-ready             no readiness wait (the caller watches it itself)
site_start() {
  local only="" without="" from="" to="" ready=1 on=1 name status=0 agent=0
  while [ $# -gt 0 ]; do
    case $1 in
      --only) only=",$2,"; shift 2 ;;
      --without) without=",$2,"; shift 2 ;;
      --from) from=$2; on=0; shift 2 ;;
      --to) to=$2; shift 2 ;;
      --plant) site_plant=$2; shift 2 ;;
      --daemons) site_daemons=$2; shift 2 ;;
      --wrapper) read -ra site_wrapper <<<"$2"; shift 2 ;;
      --env) site_env[$2]=$3; shift 3 ;;
      --args) site_args[$2]=$3; shift 3 ;;
      --smtp-port) site_smtp_port=$2; shift 2 ;;
      --smtp-auth) site_smtp_auth=$2; shift 2 ;;
      --smtp-args) read -ra site_smtp_args <<<"$2"; shift 2 ;;
      --modbus-port) site_modbus_port=$2; shift 2 ;;
      --no-ready) ready=0; shift ;;
      *) echo "site_start: unknown option '$1'" >&2; return 2 ;;
    esac
  done
  for name in "${site_order[@]}"; do
    [ "$name" = "$from" ] && on=1
    if [ $on -eq 1 ] && { [ -z "$only" ] || [[ $only == *",$name,"* ]]; } && [[ $without != *",$name,"* ]]; then
      site_part "$name" || status=1
      [ "$name" = mibagent ] && agent=1
    fi
    [ "$name" = "$to" ] && on=0
  done
  if [ $ready -eq 1 ] && [ $agent -eq 1 ]; then
    site_wait "the controller is ready" wait_for 300 word_is usSiteControllerInitComplete $CONTROLLER_READY || status=1
    if [ -n "${site_pids[snmpd]:-}" ]; then
      site_wait "mibagent answers over snmpd" wait_for 60 site_agent_serves || status=1
    fi
  fi
  return $status
}
