#!/usr/bin/env bash
# siteconf on a site root of its own: show, get, set with numbered backups, the menu
# editor on scripted input, and --help that touches nothing.
source "$(dirname "$0")/lib.sh"
conf=$SITE_ROOT/home/admin/conf
backup=$conf/backup
siteconf=$bin/siteconf

empty=$(mktemp -d /tmp/siteconf-help-XXXXXX)
(cd "$empty" && env -u SITE_ROOT "$siteconf" --help >"$SITE_ROOT/help.out" 2>&1); status=$?
check "--help exits 0" test $status -eq 0
check "--help prints the usage" grep -q "^Usage: siteconf show FILE" "$SITE_ROOT/help.out"
check "--help creates nothing" test -z "$(ls -A "$empty")"
(cd "$empty" && env -u SITE_ROOT "$siteconf" show ipv4 >/dev/null 2>&1); status=$?
check "without a site root it refuses (status 2)" test $status -eq 2
rm -rf "$empty"
"$siteconf" show nosuch >/dev/null 2>&1; status=$?
check "an unknown file name is refused (status 2)" test $status -eq 2

check "set creates a missing file" "$siteconf" set ipv4 ipv4Address 10.0.0.5
check "get reads the value back" test "$("$siteconf" get ipv4 ipv4Address)" = "10.0.0.5"
check "a new file has no backup" test ! -e "$backup/ipv4.conf.bak01"
printf '# kept comment\r\n' >>"$conf/ipv4.conf"
cp "$conf/ipv4.conf" "$SITE_ROOT/before"
check "set of a second key" "$siteconf" set ipv4 ipv4Gateway 10.0.0.1
check "the old file is backup 01" cmp -s "$SITE_ROOT/before" "$backup/ipv4.conf.bak01"
check "the comment survives" grep -q $'^# kept comment\r$' "$conf/ipv4.conf"
check "several values, one of two words" "$siteconf" set mail mailTo a@b "North Site"
check "the two words stay one value" test "$("$siteconf" get mail mailTo)" = 'a@b "North Site"'
check "fewer values drop the old extra ones" "$siteconf" set mail mailTo c@d
check "one value left" test "$("$siteconf" get mail mailTo)" = "c@d"
"$siteconf" get ipv4 nosuchkey >/dev/null 2>&1; status=$?
check "get of a missing key exits 1" test $status -eq 1
check "show lists the keys" bash -c "'$siteconf' show ipv4 | grep -q 'ipv4Gateway *10.0.0.1'"

printf '1\n10.0.0.9\n99\n' | "$siteconf" edit ipv4 >"$SITE_ROOT/edit.out" 2>&1
check "the menu editor changes and saves" test "$("$siteconf" get ipv4 ipv4Address)" = "10.0.0.9"
check "the menu editor shows its menu" grep -q "Save Changes and Exit this Menu" "$SITE_ROOT/edit.out"
check "resolv.conf lives below the site root" "$siteconf" set resolv nameserver 9.9.9.9
check "resolv.conf written there" grep -q "^nameserver 9.9.9.9$" "$SITE_ROOT/etc/resolv.conf"

exit $((failures > 0))
