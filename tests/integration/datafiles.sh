#!/usr/bin/env bash
# Damaged database files on the real main. A site with two strings (string 1 split in
# two virtual strings), the default plant's remote units and two banks is written
# once and its files saved. Then, for every file kind (miscData, string, split virtual
# string, remote unit, bank, controller I/O) and every damage (a flipped header byte,
# a flipped payload byte, a cut in the middle of an object), main starts on the
# damaged file: the file must be kept aside as backup/<base>.bad1, the log must name
# the file and the object, and main must load the newest good numbered backup when
# there is one, the defaults when there is none. A FIFO in place of a unit file is
# reported once while main retries it pass after pass, and its end with the count of
# failed attempts. Last, the persistence of SETs: a
# discovery holds a pending write for one pass at most, and SIGTERM, a reset or a
# shutdown writes what is still pending, in every file kind, before main ends.
# Usage: datafiles.sh BINDIR
source "$(dirname "$0")/lib.sh"
bin=$(cd "$bin" && pwd)
data=$SITE_ROOT/home/admin/data
backup=$data/backup
saved=$SITE_ROOT/saved

start_main() {  # quietly, with a fresh console: the checks read this start's lines
  local status
  : >"$SITE_ROOT/main.out"
  site_check= site_part main; status=$?
  main_pid=$pid_main; children=($main_pid)
  return $status
}
stop_main() {
  "$bin/sitectl" shutdown >/dev/null; wait $main_pid 2>/dev/null
  "$bin/sitectl" cleanup >/dev/null 2>&1
}
verify() { (cd "$SITE_ROOT" && "$bin/datafilectl" verify); }
generation() { verify | awk -v f="$1" '$1 == f { print $2 " " $3 }'; }  # "ok 3"
file_is() { [ "$(generation "$1")" = "$2" ]; }
logged() { grep -qF -- "$1" "$SITE_ROOT/main.out"; }

# Byte offsets of the damages: the second object header (after the 160-byte file
# header and the first object), a byte inside the first object's payload, and a cut
# 30 bytes into the second object's payload.
first_length() { od -An -tu4 -j $((160 + 16)) -N4 "$1" | tr -d ' '; }
damage() {  # damage FILE header|payload|truncate
  local file=$1 first; first=$(first_length "$file")
  case $2 in
    header)   flip "$file" $((160 + 60 + first + 40)) ;;
    payload)  flip "$file" $((160 + 60 + 20)) ;;
    truncate) truncate -s $((160 + 60 + first + 60 + 30)) "$file" ;;
  esac
}
flip() {  # flip FILE OFFSET
  local byte; byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $(( (byte ^ 0x5A) & 0xFF )))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

# ---------------------------------------------------------------- the baseline
start_main || { echo "FAIL - main did not start"; exit 1; }
"$bin/datafilectl" strings 2 4 || exit 1
"$bin/datafilectl" units || exit 1
"$bin/datafilectl" split 1 2 || exit 1
"$bin/datafilectl" change 1 >/dev/null
pollers_stand_in
every_file="miscData.d string1.d string2.d vstring101.d vstring102.d rim1.d rom1.d ccs1.d ugm1.d bank1.d dranel.d"
all_written() {
  for f in $every_file; do file_is $f "ok 1" || return 1; done
}
check "the baseline files are written" wait_for 60 all_written
stop_main
mkdir -p "$saved" && cp "$data"/*.d "$saved/"

# ---------------------------------------------------------------- damaged files
# The second object of each file, where the cut falls.
declare -A object=([miscData.d]="Site Data" [string1.d]="StringVoltageAP" [vstring101.d]="VirtualStringVoltageAP"
                   [rim1.d]="RemUnitTemperatureAP" [bank1.d]="BankRemainingRuntimeAP" [dranel.d]="DranelTemperatureAP")
for file in miscData.d string1.d vstring101.d rim1.d bank1.d dranel.d; do
  base=${file%.d}
  for how in header payload truncate; do
    for with_backup in no yes; do
      rm -rf "$data" && mkdir -p "$backup" && cp "$saved"/*.d "$data/"
      [ $with_backup = yes ] && cp "$saved/$file" "$backup/$base.bak01"
      damage "$data/$file" $how
      cp "$data/$file" "$SITE_ROOT/damaged"
      what="$file, $how damage, backup $with_backup"
      if ! start_main; then echo "FAIL - $what: main did not start"; failures=$((failures + 1)); stop_main; continue; fi
      check "$what: the damaged file is kept" cmp -s "$SITE_ROOT/damaged" "$backup/$base.bad1"
      check "$what: the log names the file" logged "$file failed its checks, kept as"
      case $how in
        header)   check "$what: the log names the object" logged "Failed! $file, header of object 2" ;;
        payload)  check "$what: the log names the payloads" logged "Payload checkCode Failed! $file, object payloads" ;;
        truncate) check "$what: the log names the object" logged "Object Read Failed! $file, ${object[$file]}" ;;
      esac
      pollers_stand_in
      if [ $with_backup = yes ]; then
        check "$what: the backup is loaded" logged "$file loaded from backup"
        check "$what: the file is written again from it" wait_for 30 file_is "$file" "ok 1"
      else
        check "$what: defaults, reported" logged "$file: no good backup, defaults used"
        case $file in
          # The site record, a substring of a split parent and the controller's own
          # inputs come back with defaults.
          miscData.d|vstring101.d|dranel.d)
            check "$what: written again with the defaults" wait_for 30 file_is "$file" "ok -1" ;;
          # A string, unit or bank without its file waits for discovery, which no
          # poller runs here.
          *) passes mainTaskLoops 5  # passes in which main could write it
             check "$what: the object is not brought back" test -z "$(generation "$file")" ;;
        esac
      fi
      stop_main
    done
  done
done

# ---------------------------------------------------------------- persistence of SETs
rm -rf "$data" && mkdir -p "$data" && cp "$saved"/*.d "$data/"
SITE_TIME_SCALE=0.1 start_main || { echo "FAIL - main did not start"; exit 1; }
pollers_stand_in
check "the strings are loaded" wait_for 30 word_is usSiteControllerInitComplete $CONTROLLER_READY
"$bin/sitectl" set discovering 1 >/dev/null
"$bin/datafilectl" change 2 >/dev/null
check "a discovery holds a write back one pass at most" wait_for 5 file_is string1.d "ok 2"
stop_main

# ---------------------------------------------------------------- not a regular file
# A FIFO where rim1.d belongs while the unit has changes to write: main's loop goes on,
# the fault is in main's console once however many passes retry, no pass claims the
# write, and once the FIFO has gone the end is reported with its count and the file
# written.
SITE_TIME_SCALE=0.1 start_main || { echo "FAIL - main did not start"; exit 1; }
pollers_stand_in
check "FIFO: the site is ready" wait_for 30 word_is usSiteControllerInitComplete $CONTROLLER_READY
rm -f "$data/rim1.d" && mkfifo "$data/rim1.d"
seen=$(wc -l <"$SITE_ROOT/main.out")
since_fifo() { tail -n +$((seen + 1)) "$SITE_ROOT/main.out"; }
"$bin/datafilectl" change 9 >/dev/null
check "FIFO: main's loop goes on" passes mainTaskLoops 30
check "FIFO: reported once" test "$(since_fifo | grep -c 'rim1.d')" -eq 1
check "FIFO: no pass claims to have written the unit's file" test "$(since_fifo | grep -c 'Update entityId 111 ')" -eq 0
check "FIFO: left for the operator" test -p "$data/rim1.d"
rm -f "$data/rim1.d"
check "FIFO gone: the end is reported with the failed attempts" \
  wait_for 30 bash -c "grep -q 'rim1.d works again after [0-9]* failed attempts' '$SITE_ROOT/main.out'"
check "FIFO gone: the file is written" wait_for 30 file_is rim1.d "ok 9"
stop_main

# Every way main ends in order writes what is pending, a discovery notwithstanding.
gen=3
for how in SIGTERM reset shutdown; do
  SITE_TIME_SCALE=0.1 start_main || { echo "FAIL - main did not start"; exit 1; }
  pollers_stand_in
  check "$how: the strings are loaded" wait_for 30 word_is usSiteControllerInitComplete $CONTROLLER_READY
  "$bin/sitectl" set discovering 1 >/dev/null
  "$bin/datafilectl" change $gen >/dev/null
  case $how in
    SIGTERM)  kill -TERM $main_pid ;;
    reset)    "$bin/sitectl" reset >/dev/null ;;
    shutdown) "$bin/sitectl" shutdown >/dev/null ;;
  esac
  check "$how: main ends" wait_for 60 ended $main_pid
  wait $main_pid 2>/dev/null
  "$bin/sitectl" cleanup >/dev/null 2>&1
  for f in $every_file bank2.d; do
    check "$how during a discovery: $f holds the last change" file_is $f "ok $gen"
  done
  gen=$((gen + 1))
done
finish
