#!/usr/bin/env bash
# The board package as a board would receive it: unpacked, it holds the daemons, the
# operator tools, the start-up script, the MIB modules, sample files and a manual page
# for every program, and every program is a 32-bit ARM EABI executable built for the
# soft-float ARM926EJ-S that loads no library from the build machine's sysroot.
# Usage: check.sh PACKAGE.deb
set -uo pipefail
deb=${1:?usage: check.sh PACKAGE.deb}
root=$(mktemp -d /tmp/package-check-XXXXXX)
trap 'rm -rf "$root"' EXIT
failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok   - $what"; else echo "FAIL - $what"; failures=$((failures + 1)); fi
}

check "the package unpacks" dpkg-deb -x "$deb" "$root"
check "it is for armel" test "$(dpkg-deb -f "$deb" Architecture)" = armel
check "its name is sitecontroller" test "$(dpkg-deb -f "$deb" Package)" = sitecontroller
check "it depends on the SNMP agent, mail and Modbus libraries it loads" \
  bash -c "dpkg-deb -f '$deb' Depends | grep -q libsnmp40 && dpkg-deb -f '$deb' Depends | grep -q libesmtp6 &&
           dpkg-deb -f '$deb' Depends | grep -q libmodbus5"
check "its start-up files are conffiles" \
  bash -c "dpkg-deb -I '$deb' conffiles | grep -qx /etc/init.d/sitecontroller"

for program in main cellpoll auxpoll mibagent sitemodbus siteweb sitelog; do
  check "usr/sbin/$program and its page man8/$program.8.gz" \
    test -x "$root/usr/sbin/$program" -a -f "$root/usr/share/man/man8/$program.8.gz"
done
for program in sitectl sitestat siteconf; do
  check "usr/bin/$program and its page man1/$program.1.gz" \
    test -x "$root/usr/bin/$program" -a -f "$root/usr/share/man/man1/$program.1.gz"
done
for program in sitesim simctl siteprop dnp3ctl datafilectl modbusmap; do
  check "no simulation or test tool: $program" test ! -e "$root/usr/bin/$program"
done
check "no test program" test -z "$(find "$root" -name '*_tests' -o -name '*_bench')"

init="$root/etc/init.d/sitecontroller"
check "the start-up script is executable" test -x "$init"
check "it starts every daemon through start-stop-daemon" \
  bash -c "grep -q 'start-stop-daemon --start' '$init' && grep -q 'DAEMONS=\"sitelog main sitemodbus cellpoll auxpoll mibagent siteweb\"' '$init'"
check "it is a valid shell script" sh -n "$init"
check "its settings file is there" test -f "$root/etc/default/sitecontroller"
for module in ZUL-SITE-CONTROLLER-MIB SCTE-HMS-PROPERTY-MIB SCTE-HMS-HE-COMMON-MIB ENTITY-MIB; do
  check "MIB module $module" test -f "$root/usr/share/snmp/mibs/$module.txt"
done
for sample in conf/ipv4.conf conf/ipv6.conf conf/timezone.conf conf/fwserv.conf conf/mail.conf \
              setup/default.csv prometheus/site-controller.rules.yml; do
  check "sample $sample" test -s "$root/usr/share/sitecontroller/examples/$sample"
done

# Every page in the package renders without a warning.
for page in "$root"/usr/share/man/man*/*.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  check "$(basename "$page") renders cleanly${warnings:+: $warnings}" test -z "$warnings"
done

arm32_executable() { readelf -h "$1" | grep -q 'Class:.*ELF32' && readelf -h "$1" | grep -q 'Machine:.*ARM' &&
                     readelf -h "$1" | grep -qE 'Type:.*(EXEC|DYN)'; }
soft_float_eabi() { readelf -h "$1" | grep -q 'Flags:.*Version5 EABI.*soft-float ABI'; }
for_arm926() { readelf -A "$1" | grep -q 'Tag_CPU_arch: v5TEJ'; }
no_build_paths() { ! readelf -d "$1" | grep -qE 'RPATH|RUNPATH'; }
for program in "$root"/usr/sbin/* "$root"/usr/bin/*; do
  name=${program#"$root"/}
  check "$name is a 32-bit ARM executable" arm32_executable "$program"
  check "$name follows the EABI (version 5, soft float)" soft_float_eabi "$program"
  check "$name is built for the ARM926EJ-S (ARMv5TEJ)" for_arm926 "$program"
  check "$name carries no library path of the build machine" no_build_paths "$program"
done

[ $failures -eq 0 ] && { echo "all checks passed"; exit 0; }
echo "$failures check(s) failed"
exit 1
