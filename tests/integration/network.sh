#!/usr/bin/env bash
# The controller's network: the bring-up from ipv4.conf, ipv6.conf and timezone.conf as
# recorded commands, a pulled cable raised again, hostile values in the files and in the
# web interface's shared-memory request refused with nothing run, and a good request
# applied through ipv4.conf (with its backup) and a reboot.
source "$(dirname "$0")/lib.sh"
conf=$SITE_ROOT/home/admin/conf
commands=$SITE_ROOT/var/log/board-commands.log
mkdir -p "$conf" "$SITE_ROOT/etc/network" "$SITE_ROOT/sys/class/net/eth0"
echo 1 >"$SITE_ROOT/sys/class/net/eth0/carrier"
cat >"$conf/ipv4.conf" <<'EOF'
# site network
ipv4Address 10.1.2.3
ipv4Gateway 10.1.2.1
ipv4Netmask 255.255.255.0
dhcpClient disable
PrimaryDNS 10.1.2.53
SecondaryDNS 10.1.2.54
EOF
cp "$conf/ipv4.conf" "$SITE_ROOT/ipv4.before"
printf 'ipv6Address 2001:db8::3/64\nipv6Gateway 2001:db8::1\nipv6DhcpClient disable\n' >"$conf/ipv6.conf"
printf 'timezoneFile /usr/share/zoneinfo/Europe/Berlin\n' >"$conf/timezone.conf"
printf 'nameserver 8.8.8.8\nnameserver 8.8.4.4\n' >"$SITE_ROOT/etc/resolv.conf"
printf 'auto eth0\niface eth0 inet dhcp\naddress 192.168.2.200\nnetmask 255.255.255.0\ngateway 192.168.2.1\n' \
  >"$SITE_ROOT/etc/network/interfaces"

ran() { grep -qF -- " $1" "$commands"; }  # ran LINE: a recorded command line ends the same
lines() { wc -l <"$commands" 2>/dev/null || echo 0; }

site_start --only main
check "the IPv6 address is added" ran "ifconfig eth0 add 2001:db8::3/64"
check "the IPv6 gateway is routed" ran "route -A inet6 add default gw 2001:db8::1 eth0"
check "the static IPv4 address is added" ran "ifconfig eth0 add 10.1.2.3 netmask 255.255.255.0"
check "the IPv4 gateway is routed" ran "route -A inet add default gw 10.1.2.1 eth0"
check "the zone file is linked" ran "ln -s /usr/share/zoneinfo/Europe/Berlin /etc/localtime"
check "the resolver has the configured name servers" \
  bash -c "grep -q '^nameserver 10.1.2.53$' '$SITE_ROOT/etc/resolv.conf' && grep -q '^nameserver 10.1.2.54$' '$SITE_ROOT/etc/resolv.conf'"

# The cable: the link check raises eth0 again while the carrier is gone.
echo 0 >"$SITE_ROOT/sys/class/net/eth0/carrier"
check "a pulled cable makes main raise eth0" wait_for 20 ran "ifconfig eth0 up"
check "main says it tries to bring eth0 up" wait_for 20 grep -q "Attempt to bring up eth0" "$SITE_ROOT/main.out"
echo 1 >"$SITE_ROOT/sys/class/net/eth0/carrier"

# Hostile values in the files: refused by name, nothing run, nothing rewritten.
cp "$SITE_ROOT/etc/resolv.conf" "$SITE_ROOT/resolv.before"
cat >"$conf/ipv4.conf" <<'EOF'
ipv4Address "1.2.3.4; reboot"
ipv4Gateway $(id)
ipv4Netmask 255.255.255.0
dhcpClient disable
PrimaryDNS 10.1.2.53;id
SecondaryDNS 10.1.2.54
EOF
printf 'timezoneFile "/usr/share/zoneinfo/UTC\nreboot"\n' >"$conf/timezone.conf"
before=$(lines)
"$bin/sitectl" set ucUpdateDNS 1 >/dev/null
"$bin/sitectl" set ucReinitializeTimezone 1 >/dev/null
check "main takes the file requests" wait_for 20 bash -c "word_is() { [ \"\$('$bin/sitectl' get \$1 | cut -d' ' -f1)\" = \$2 ]; }; word_is ucUpdateDNS 0 && word_is ucReinitializeTimezone 0"
check "the hostile address is refused by file and key" \
  wait_for 20 grep -q "ipv4.conf ipv4Address '\"1.2.3.4; reboot\"' refused" "$SITE_ROOT/main.out"
check "the hostile gateway is refused" wait_for 20 grep -q "ipv4.conf ipv4Gateway '\$(id)' refused" "$SITE_ROOT/main.out"
check "the hostile name server is refused" wait_for 20 grep -q "ipv4.conf PrimaryDNS '10.1.2.53;id' refused" "$SITE_ROOT/main.out"
check "the zone file with a line end in it is refused" wait_for 20 grep -q "timezone.conf timezoneFile '\"/usr/share/zoneinfo/UTC' refused" "$SITE_ROOT/main.out"
check "no command ran for the hostile files" test "$(lines)" -eq "$before"
check "the resolver is left as it was" cmp -s "$SITE_ROOT/resolv.before" "$SITE_ROOT/etc/resolv.conf"
check "the interfaces file gets the settings in force, not the refused ones" bash -c \
  "grep -q '^address 10.1.2.3$' '$SITE_ROOT/etc/network/interfaces' && grep -q '^iface eth0 inet static$' '$SITE_ROOT/etc/network/interfaces' && ! grep -q '1.2.3.4\|id)' '$SITE_ROOT/etc/network/interfaces'"
cp "$SITE_ROOT/ipv4.before" "$conf/ipv4.conf"

# A hostile request through shared memory: refused, withdrawn, nothing run or written.
"$bin/sitectl" ipv4-request 10.0.0.5 10.0.0.1 255.0.255.0 0
check "main withdraws the refused request" wait_for 20 word_is updateIpv4 0
check "the refusal says why" wait_for 20 grep -q "web IPv4 request (shared memory) refused: netmask 255.0.255.0 is not contiguous" "$SITE_ROOT/main.out"
"$bin/sitectl" ipv4-request 10.0.0.5 10.0.0.1 255.255.255.0 7
check "a request with a bad DHCP flag is withdrawn" wait_for 20 word_is updateIpv4 0
check "ipv4.conf is untouched" cmp -s "$SITE_ROOT/ipv4.before" "$conf/ipv4.conf"
check "no backup was taken" test ! -e "$conf/backup/ipv4.conf.bak01"
check "no reboot is requested" word_is uiControllerResetRequired 0
check "no command ran for the hostile requests" test "$(lines)" -eq "$before"

# A good request: ipv4.conf rewritten with a backup, then the reboot applies it.
"$bin/sitectl" ipv4-request 10.0.0.5 10.0.0.1 255.255.0.0 0
wait $pid_main; status=$?
check "the change ends in the simulated reboot" test $status -eq 100
check "ipv4.conf holds the new settings" bash -c "grep -q '^ipv4Address 10.0.0.5$' '$conf/ipv4.conf' && grep -q '^ipv4Gateway 10.0.0.1$' '$conf/ipv4.conf' && grep -q '^ipv4Netmask 255.255.0.0$' '$conf/ipv4.conf' && grep -q '^dhcpClient disable$' '$conf/ipv4.conf'"
check "the comment and the name servers stay" bash -c "grep -q '^# site network$' '$conf/ipv4.conf' && grep -q '^PrimaryDNS 10.1.2.53$' '$conf/ipv4.conf'"
check "the old ipv4.conf is the first backup" cmp -s "$SITE_ROOT/ipv4.before" "$conf/backup/ipv4.conf.bak01"
check "the reboot was requested for the change" grep -q "Pending reboot" "$SITE_ROOT/main.out"

site_part main
check "main starts again" wait_for 30 word_is mainTaskInitComplete $MAIN_INIT_DONE
check "the new address is applied at the start" ran "ifconfig eth0 add 10.0.0.5 netmask 255.255.0.0"
check "the new gateway is routed" ran "route -A inet add default gw 10.0.0.1 eth0"
"$bin/sitectl" shutdown
wait $pid_main
finish
