#!/usr/bin/env bash
# A string split into substrings while a discovery holds sorting suspended, on the
# whole simulated site (sitesim with the small plant, snmpd, main, cellpoll, auxpoll,
# mibagent): main builds the substrings during cellpoll's discovery, and once the
# discovery ends they and their jars are served over SNMP, GET and a walk alike.
source "$(dirname "$0")/lib.sh"
snmp_site

site_start --without snmptrapd,smtp --plant small
bat=.1.3.6.1.4.1.61937.1.1.1.4
check "mibagent serves string 1 (8 jars)" wait_for 30 value_is $bat.3.1.2.1 8

# Split mode, then a discovery; the split of string 1 is asked for while it runs.
"$bin/sitectl" agent set ucZulBatEnableVirtualStrings 3
"$bin/sitectl" set reDiscoverCounter 9998 >/dev/null
check "a discovery starts" wait_for 60 word_is discovering 1
"$bin/sitectl" string 1 set ucZulBatStringSubStringsPerString 2
"$bin/sitectl" string 1 set ucZulBatStringJarsPerSubString 4
"$bin/sitectl" string 1 set usZulBatStringReconfigureSplitStrings 1
split_done() { [ "$(string_field 1 usZulBatStringReconfigureSplitStrings)" = 0 ]; }
check "main splits the string" wait_for 20 split_done
check "while the discovery still runs (sorting suspended)" word_is discovering 1
check "the discovery ends" wait_for 120 word_is discovering 0

name=$bat.6.1.5
check "GET finds substring 1.2" wait_for 10 value_is $name.102 '"Split String 1.2"'
snmpwalk -v2c -c public -On -t 2 "$agent" $name >"$SITE_ROOT/walk.txt" 2>&1
check "a walk lists both substrings in order" \
  diff <(cut -d' ' -f1,4- "$SITE_ROOT/walk.txt") <(printf '%s\n' "$name.101 \"Split String 1.1\"" "$name.102 \"Split String 1.2\"")
# Jar 1 of substring 1.2 is jar 5 of string 1: its voltage as the jar table serves it.
jar_served() { local v; v=$(get $bat.7.1.7.102.1) && [ -n "$v" ] && [ "$v" = "$(get $bat.4.1.7.1.5)" ]; }
check "the substring's jars are served" jar_served

# Sorting suspended by a writer that is not the discovery, and ended by clearing the
# word alone: the substrings built meanwhile are served all the same.
"$bin/sitectl" set sortDisabled 1 >/dev/null
"$bin/sitectl" string 2 set ucZulBatStringSubStringsPerString 3
"$bin/sitectl" string 2 set ucZulBatStringJarsPerSubString 8
"$bin/sitectl" string 2 set usZulBatStringReconfigureSplitStrings 1
split2_done() { [ "$(string_field 2 usZulBatStringReconfigureSplitStrings)" = 0 ]; }
check "main splits string 2 while sorting is suspended" wait_for 20 split2_done
"$bin/sitectl" set sortDisabled 0 >/dev/null
check "GET finds substring 2.1" wait_for 10 value_is $name.201 '"Split String 2.1"'
check "GET finds substring 2.2" value_is $name.202 '"Split String 2.2"'
check "GET finds substring 2.3" value_is $name.203 '"Split String 2.3"'
# Jar 8 of substring 2.3 is cell 24 of string 2.
cell_served() { local v; v=$(get $bat.7.1.7.203.8) && [ -n "$v" ] && [ "$v" = "$(get $bat.4.1.7.2.24)" ]; }
check "and its last cell" cell_served
snmpwalk -v2c -c public -On -t 2 "$agent" $name >"$SITE_ROOT/walk2.txt" 2>&1
check "a walk lists the five substrings" test "$(grep -c '"Split String' "$SITE_ROOT/walk2.txt")" -eq 5

shutdown_site
finish
