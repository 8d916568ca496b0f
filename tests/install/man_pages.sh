#!/usr/bin/env bash
# Every program the install step puts in bin or sbin has its manual page beside it
# (share/man/man1/NAME.1 for tools, man8/NAME.8 for daemons), and man renders each
# page without a warning. Usage: man_pages.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: man_pages.sh BUILD_DIR}
prefix=$(mktemp -d /tmp/install-man-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL - cmake --install"; exit 1; }

failures=0
programs=0
for dir_section in bin:1 sbin:8; do
  dir=${dir_section%:*}
  section=${dir_section#*:}
  for program in "$prefix/$dir"/*; do
    [ -f "$program" ] || continue
    programs=$((programs + 1))
    name=$(basename "$program")
    page="$prefix/share/man/man$section/$name.$section"
    if [ ! -f "$page" ]; then
      echo "FAIL - $dir/$name has no page (doc/man/$name.$section)"
      failures=$((failures + 1))
      continue
    fi
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "FAIL - $name.$section renders with warnings:"
      echo "$warnings" | sed 's/^/       /'
      failures=$((failures + 1))
    else
      echo "ok   - $name.$section"
    fi
  done
done
[ $programs -gt 0 ] || { echo "FAIL - nothing was installed"; exit 1; }
[ $failures -eq 0 ] && { echo "all $programs installed programs have their page"; exit 0; }
echo "$failures check(s) failed"
exit 1
