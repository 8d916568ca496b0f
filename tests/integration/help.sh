#!/usr/bin/env bash
# Every program of the build answers --help with its usage on standard output and
# status 0, and touches nothing doing so: no shared-memory segment, message queue or
# semaphore appears, no file under the site root or the working directory, and the
# daemons' single-instance ports, held by someone else throughout, do not stop them.
# The daemons and the logging process also turn an unknown option away (status 2,
# usage on standard error), touching nothing either.
source "$(dirname "$0")/lib.sh"

work=$(mktemp -d /tmp/help-work-XXXXXX)    # the programs' working directory
record=$(mktemp -d /tmp/help-out-XXXXXX)   # their output, kept out of both
trap 'cleanup; rm -rf "$work" "$record"' EXIT

ipc_objects() { ipcs -m -q -s | grep -c '^0x'; }
tree() { find "$SITE_ROOT" "$work" | sort; }

# The single-instance ports of main, mibagent, cellpoll and auxpoll.
for port in 30601 30602 30605 30606; do
  socat -u "UDP4-RECV:$port" /dev/null & children+=($!)
done
wait_for 10 bash -c "[ \$(ss -Huan | grep -cE ':(30601|30602|30605|30606) ') -eq 4 ]"
check "the held port stops a real start (the check below means something)" \
  bash -c "'$bin/auxpoll' --foreground | grep -q 'already running'"

before=$(tree)
check "no IPC object exists before" test "$(ipc_objects)" -eq 0

programs=0
for program in "$bin"/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  programs=$((programs + 1))
  (cd "$work" && timeout 30 "$program" --help >"$record/$name.out" 2>"$record/$name.err")
  status=$?
  check "$name --help ends with status 0" test $status -eq 0
  check "$name --help prints its usage on stdout" grep -qi '^usage:' "$record/$name.out"
  check "$name --help prints nothing on stderr" test ! -s "$record/$name.err"
done
check "programs were found in $bin" test $programs -gt 10

for name in main cellpoll auxpoll mibagent sitelog; do
  (cd "$work" && timeout 30 "$bin/$name" --no-such-option >"$record/$name.out" 2>"$record/$name.err")
  status=$?
  check "$name turns an unknown option away with status 2" test $status -eq 2
  check "$name names the option and shows its usage on stderr" \
    bash -c "grep -q \"unknown option '--no-such-option'\" '$record/$name.err' && grep -q '^usage:' '$record/$name.err'"
done

check "no shared memory, message queue or semaphore was created" test "$(ipc_objects)" -eq 0
check "no file was created under the site root or the working directory" \
  test "$(tree)" = "$before"
finish
