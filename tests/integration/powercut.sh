#!/usr/bin/env bash
# Power cuts during database-file writes. Each cycle starts main on the files of the
# last cycle (a fresh database: the segments go with the power), changes every string,
# remote unit, bank, the two substrings of string 1, the controller's inputs and the
# site record, lets main rewrite them and SIGKILLs it at a random moment.
# Afterwards every file must verify and hold either its content from before the cycle
# or the new one, and main must find all strings again on the next start.
# Usage: powercut.sh BINDIR [CYCLES]   (in private namespaces, like the other scenarios;
# ctest runs a short form, bench/powercut_bench the full 200 cycles)
source "$(dirname "$0")/lib.sh"
bin=$(cd "$bin" && pwd)
cycles=${2:-200}
strings=18
jars=40
units=6  # the default plant's (datafilectl units), and two banks
substrings=2  # string 1 split: files vstring101.d and vstring102.d
files=$((strings + 1 + units + 2 + substrings + 1))  # ... and dranel.d
kills=0; lost=0; mid_write=0; mixed=0; kept_old=0; took_new=0
declare -A before

start_main() {  # quietly: the cycles count what failed
  local status
  site_check= site_part main; status=$?
  main_pid=$pid_main; children=($main_pid)  # the earlier ones were killed and waited for
  return $status
}
verify() { (cd "$SITE_ROOT" && "$bin/datafilectl" verify); }

# Baseline: the strings are created in the running database and written once.
start_main || { echo "FAIL - main did not start"; exit 1; }
"$bin/datafilectl" strings $strings $jars || exit 1
"$bin/datafilectl" units || exit 1
"$bin/datafilectl" split 1 $substrings || exit 1
"$bin/datafilectl" change 0 >/dev/null
pollers_stand_in
all_written() { [ "$(verify | grep -c ' ok 0$')" -eq $files ]; }
check "the baseline files are written" wait_for 60 all_written
"$bin/sitectl" shutdown; wait $main_pid
"$bin/sitectl" cleanup >/dev/null 2>&1

for ((cycle = 1; cycle <= cycles; cycle++)); do
  while read -r name state gen; do before[$name]=$gen; done < <(verify)
  if ! start_main; then echo "FAIL - cycle $cycle: main did not start"; lost=$((lost + 1)); break; fi
  found=$("$bin/datafilectl" change $cycle)
  if [ "$found" != "$strings" ]; then
    echo "FAIL - cycle $cycle: main loaded $found of $strings strings"; lost=$((lost + strings - found))
  fi
  pollers_stand_in
  sleep "0.$(printf '%03d' $((RANDOM % 400)))"
  kill -KILL $main_pid; wait $main_pid 2>/dev/null
  kills=$((kills + 1))
  "$bin/sitectl" cleanup >/dev/null 2>&1
  temporaries=$(ls "$SITE_ROOT/home/admin/data/"*.tmp 2>/dev/null | wc -l)
  [ "$temporaries" -gt 0 ] && mid_write=$((mid_write + 1))
  rm -f "$SITE_ROOT/home/admin/data/"*.tmp
  seen=0
  while read -r name state gen; do
    seen=$((seen + 1))
    if [ "$state" != ok ]; then
      echo "FAIL - cycle $cycle: $name does not verify"; lost=$((lost + 1))
    elif [ "$gen" = "$cycle" ]; then
      took_new=$((took_new + 1))
    elif [ "$gen" = "${before[$name]}" ]; then
      kept_old=$((kept_old + 1))
    else
      echo "FAIL - cycle $cycle: $name holds generation $gen (before ${before[$name]}, new $cycle)"
      mixed=$((mixed + 1))
    fi
  done < <(verify)
  if [ $seen -ne $files ]; then
    echo "FAIL - cycle $cycle: $seen of $files files left"; lost=$((lost + files - seen))
  fi
done

echo "power cuts: $kills kills, $mid_write while a file was being replaced; after them $took_new files new, $kept_old old, $lost lost, $mixed with other content"
check "no file lost" test $lost -eq 0
check "every file held its old or its new content" test $mixed -eq 0
check "every one of the $cycles cycles ended in a kill" test $kills -ge $cycles
finish
