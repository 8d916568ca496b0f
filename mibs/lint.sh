#!/usr/bin/env bash
# Checks the MIB modules of this directory: smilint -l 3 reports no error (severity 0
# to 2) in any module, and nothing at all in the maker's module; net-snmp loads every
# module without a warning and resolves the served names.
#   mibs/lint.sh [DIR]
set -uo pipefail
dir=$(cd "${1:-$(dirname "$0")}" && pwd)
failures=0
fail() { echo "FAIL - $*"; failures=$((failures + 1)); }

# The three SMI base modules define the macros and base types that libsmi knows
# itself; it is not meant to lint them.
for file in $(grep -l "DEFINITIONS ::= BEGIN" "$dir"/*.txt); do
  module=$(basename "$file" .txt)
  case "$module" in SNMPv2-SMI|SNMPv2-TC|SNMPv2-CONF) continue ;; esac
  report=$(SMIPATH="$dir" smilint -s -l 3 "$file" 2>&1)
  if [ "$module" = ZUL-SITE-CONTROLLER-MIB ]; then
    [ -z "$report" ] || fail "smilint on $module: $report"
  elif grep -q ': \[[012]\]' <<<"$report"; then
    fail "smilint errors in $module: $report"
  fi
  [ -n "$report" ] && echo "$report"
done

# net-snmp: every module loads (a missing module, import or parent OID is reported on
# stderr), and names resolve to the OIDs the agent serves.
err=$(snmptranslate -M "$dir" -m ALL -On ZUL-SITE-CONTROLLER-MIB::zul 2>&1 >/dev/null)
[ -z "$err" ] || fail "net-snmp warnings loading the modules: $err"
while read -r name oid; do
  got=$(snmptranslate -M "$dir" -m ALL -On "$name" 2>&1)
  [ "$got" = "$oid" ] || fail "$name resolves to '$got', not $oid"
done <<'NAMES'
ZUL-SITE-CONTROLLER-MIB::zulBatStrings .1.3.6.1.4.1.61937.1.1.1.4.2
ZUL-SITE-CONTROLLER-MIB::zulBatJarVoltage .1.3.6.1.4.1.61937.1.1.1.4.4.1.7
ZUL-SITE-CONTROLLER-MIB::zulBatVirtualStringMaxRechargeLogTime .1.3.6.1.4.1.61937.1.1.1.4.6.1.43
ZUL-SITE-CONTROLLER-MIB::zulBatMaintenanceMode .1.3.6.1.4.1.61937.1.1.1.4.20
ZUL-SITE-CONTROLLER-MIB::zulRaMbiDeviceComStatus .1.3.6.1.4.1.61937.1.1.1.5.1.6.1.1.7
ZUL-SITE-CONTROLLER-MIB::zulDranelJarVoltage .1.3.6.1.4.1.61937.1.1.1.6.2.1.3
ZUL-SITE-CONTROLLER-MIB::zulSCThumbDriveStatus .1.3.6.1.4.1.61937.1.1.1.8.1.7
ZUL-SITE-CONTROLLER-MIB::zulProductId .1.3.6.1.4.1.61937.1.2.1.1.2
ZUL-SITE-CONTROLLER-MIB::zulThermalinkSystemControl .1.3.6.1.4.1.61937.1.3.2.1.2
ZUL-SITE-CONTROLLER-MIB::zulThermalinkGroupBreakerRomOutput .1.3.6.1.4.1.61937.1.3.2.1.3.1.22
ZUL-SITE-CONTROLLER-MIB::zulThermalinkTemperatureDelta .1.3.6.1.4.1.61937.1.3.2.1.4.1.8
SCTE-HMS-PROPERTY-MIB::analogAlarmDeadband .1.3.6.1.4.1.5591.1.1.1.1.9
SCTE-HMS-HE-COMMON-MIB::heCommonLogText .1.3.6.1.4.1.5591.1.11.2.1.1.1.2.3.1.6
SCTE-HMS-HE-COMMON-MIB::hmsAlarmEvent .1.3.6.1.4.1.5591.1.0.5
ENTITY-MIB::entLastChangeTime .1.3.6.1.2.1.47.1.4.1
NAMES
[ $failures -eq 0 ] && { echo "all checks passed"; exit 0; }
echo "$failures check(s) failed"; exit 1
