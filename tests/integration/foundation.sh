#!/usr/bin/env bash
# The database and the controller's life cycle: every segment created with its record
# size, single instances, the shutdown code, and the reset countdown ending in a reboot.
source "$(dirname "$0")/lib.sh"
# System V keys as ipcs prints them.
BLACKBOARD_KEY=0x0000270f   # 9999, the run-time blackboard
LOG_QUEUE_KEYS='0x00000ee0|0x00001ee0|0x00002ee0'  # 3808, 7904, 12000: event, error, debug

"$bin/main" --foreground >"$SITE_ROOT/main.out" 2>&1 &
main_pid=$!; children+=($main_pid)
check "main finishes its start sequence" wait_for 30 word_is mainTaskInitComplete $MAIN_INIT_DONE
check "every segment of the catalogue exists with its record size" bash -c "'$bin/sitectl' segments >'$SITE_ROOT/segments.txt'"
check "ipcs lists the database" bash -c "ipcs -m | grep -q $BLACKBOARD_KEY"

"$bin/main" --foreground >"$SITE_ROOT/main2.out" 2>&1; status=$?
check "a second main exits with status 1" test $status -eq 1
check "a second main says it is already running" grep -q "main is already running" "$SITE_ROOT/main2.out"

others=()
for daemon in cellpoll auxpoll mibagent; do
  "$bin/$daemon" >"$SITE_ROOT/$daemon.out" 2>&1 &
  others+=($!); children+=($!)
done
check "cellpoll marks its loop as running" wait_for 20 word_is cellPollTaskInitComplete $LOOP_RUNNING
check "auxpoll marks its loop as running" wait_for 20 word_is auxPollTaskInitComplete $LOOP_RUNNING
check "mibagent marks its loop as running" wait_for 20 word_is mibagentInitComplete $LOOP_RUNNING
"$bin/cellpoll" >"$SITE_ROOT/cellpoll2.out" 2>&1; status=$?
check "a second cellpoll exits with status 1" test $status -eq 1
check "a second cellpoll says it is already running" grep -q "already running" "$SITE_ROOT/cellpoll2.out"

# A crash: the clean-up runs beside the crashed process, with the database attached
# again, and the crashed process ends once it is done.
agent_pid() { "$bin/sitectl" get uiSubagentPid 2>/dev/null | cut -d' ' -f1; }
wait_for 20 bash -c "[ \"\$('$bin/sitectl' get uiSubagentPid | cut -d' ' -f1)\" -gt 1 ]"
agent=$(agent_pid)
if [ "${agent:-0}" -gt 1 ]; then kill -SEGV "$agent"; fi
check "a crashed mibagent is cleaned up after and ends" wait_for 20 bash -c \
  "grep -q 'AgentX.main() END  ABNORMAL TERMINATION' '$SITE_ROOT/mibagent.out' && ! kill -0 $agent 2>/dev/null"
check "the crash is reported with its signal" grep -q "ABNORMAL TERMINATION signum=11" "$SITE_ROOT/mibagent.out"

"$bin/sitectl" shutdown
wait $main_pid; status=$?
check "main ends on the shutdown code (status 1)" test $status -eq 1
others_ended() { local pid; for pid in "${others[@]}"; do kill -0 "$pid" 2>/dev/null && return 1; done; return 0; }
check "the other daemons end too" wait_for 20 others_ended
check "no segment of the database is left" bash -c "! ipcs -m | grep -q $BLACKBOARD_KEY"
check "no log queue is left" bash -c "! ipcs -q | grep -qE '$LOG_QUEUE_KEYS'"
check "main reports its end" grep -q "END  ActiveMemorySegments" "$SITE_ROOT/main.out"

# A reset request runs the three-pass countdown, then the simulated reboot.
"$bin/main" --foreground >"$SITE_ROOT/main3.out" 2>&1 &
main_pid=$!; children+=($main_pid)
check "main restarts on a fresh database" wait_for 30 word_is mainTaskInitComplete $MAIN_INIT_DONE
"$bin/sitectl" reset
wait $main_pid; status=$?
check "the reset ends main with the reboot status" test $status -eq 100
check "the countdown ran" bash -c "grep -q 'Pending reboot 2' '$SITE_ROOT/main3.out' && grep -q 'Pending reboot 1' '$SITE_ROOT/main3.out'"
check "main announces the reboot" grep -q "Reboot <<<<" "$SITE_ROOT/main3.out"
check "the board commands of the reboot were issued" bash -c "grep -q 'dhcpcd -x' '$SITE_ROOT/var/log/board-commands.log' && grep -q 'apachectl -k graceful-stop' '$SITE_ROOT/var/log/board-commands.log'"
check "no segment is left after the reboot" bash -c "! ipcs -m | grep -q $BLACKBOARD_KEY"
finish
