#!/usr/bin/env bash
# Alarm e-mail end to end: the simulated site (sitesim, snmpd, main, cellpoll,
# auxpoll, mibagent) mails through the site's SMTP server (scripts/mail/smtp-sink, a
# real aiosmtpd with STARTTLS and AUTH). A jar voltage alarm and its clear arrive as
# two mails with the sentence, subject, headers and recipients the controller builds;
# the test mail arrives and is acknowledged only once accepted; a mail raised while the
# server is down arrives once after it is back; SNMP answers while a mail is stalled;
source "$(dirname "$0")/lib.sh"
snmp_site
maildir="$SITE_ROOT/var/mail"
smtp_port=2525
mkdir -p "$SITE_ROOT/home/admin/log" "$SITE_ROOT/home/admin/conf"

stop_sink() { kill "$pid_smtp" 2>/dev/null; wait "$pid_smtp" 2>/dev/null; }
mails_with() { grep -l -F -- "$1" "$maildir"/*.eml 2>/dev/null | wc -l; }
# A stored mail with its line ends as plain newlines (SMTP carries CR LF).
text_of() { tr -d '\r' <"$1"; }
has_mail() { [ "$(mails_with "$1")" -ge 1 ]; }
mail_of() { grep -l -F -- "$1" "$maildir"/*.eml 2>/dev/null | head -1; }

mail_conf $smtp_port operator@site.test standby@site.test
site_start --to main --plant small --smtp-port $smtp_port --smtp-auth site:lanterns2
# The DNP3 outstation's queues, before mibagent queues the first alarm events.
start_bg dnp3 "$bin/dnp3ctl" serve
wait_for 10 grep -q "DNP3 marked running" "$SITE_ROOT/dnp3.out"
site_start --from cellpoll

bat=.1.3.6.1.4.1.61937.1.1.1.4
jar13=$bat.4.1.7.1.3
check "jar 1.3 is served as polled (13.50 V)" wait_for 30 value_is $jar13 1350
check "the operator enables the limits of jar 1.3" \
  snmpset -v2c -c private -On -t 1 -r 0 "$agent" .1.3.6.1.4.1.5591.1.1.1.1.2.16${jar13} x 0F

raised="String 1, Jar 3, 16.50 VDC"
"$bin/simctl" set 1 3 voltage 16.5 >/dev/null
check "the alarm mail arrives" wait_for 60 has_mail "Subject: New HIHI Alarm - "
m=$(mail_of "Subject: New HIHI Alarm - ")
text_of "$m" >"$SITE_ROOT/alarm.eml"; m="$SITE_ROOT/alarm.eml"
check "its subject: state word and sentence with string, jar and value" \
  grep -q "^Subject: New HIHI Alarm - .*, $raised" "$m"
check "over STARTTLS" grep -q "^X-Sink-TLS: yes" "$m"
check "after AUTH" grep -q "^X-Sink-Auth: site" "$m"
check "to the configured recipients only" grep -q "^X-Sink-Rcpt-To: operator@site.test, standby@site.test$" "$m"
check "from the configured sender" grep -q "^X-Sink-Mail-From: controller@site.test$" "$m"
check "headers To and From" bash -c "grep -q '^To: Site Operators$' '$m' && grep -q '^From: controller@site.test$' '$m'"
check "the body's lines" bash -c "grep -q '^New HIHI Alarm - .*$raised $' '$m' && grep -q '^Alarm Time ' '$m' &&
  grep -q '^Detailed information is available at: http://.*/ $' '$m' && grep -q 'Do not reply to this email.     \[ref r:' '$m' &&
  grep -q '^Message from .*' '$m' && grep -q '^Arvane Instruments, LLC.$' '$m'"

"$bin/simctl" set 1 3 voltage 13.5 >/dev/null
check "the clear's mail arrives" wait_for 60 has_mail "Subject: Restored Alarm - "
check "with the cleared value" grep -q "^Subject: Restored Alarm - .*, String 1, Jar 3, 13.50 VDC" "$(mail_of "Subject: Restored Alarm - ")"
passes mibagentLoops 2000  # many more alarm sweeps: no mail twice
check "one mail per transition" test "$(mails_with "Subject: New HIHI Alarm - ")" -eq 1 -a "$(mails_with "Subject: Restored Alarm - ")" -eq 1

# The DNP3 side: the raise and the clear of jar 1.3's voltage (object 6 of group 2).
"$bin/dnp3ctl" show 1 >"$SITE_ROOT/dnp3-show.txt"
check "DNP3 queue 1 holds two events" grep -q "^queue 1: initialized, 2 held (2 ready)" "$SITE_ROOT/dnp3-show.txt"
check "the raise: object 6, HIHI, string 1 jar 3" \
  grep -q "ready, class 1, group 2, analog event, object 6, state HIHI, string 1 jar 3," "$SITE_ROOT/dnp3-show.txt"
check "the clear: object 6, nominal" \
  grep -q "ready, class 1, group 2, analog event, object 6, state nominal, string 1 jar 3," "$SITE_ROOT/dnp3-show.txt"
"$bin/dnp3ctl" take 1 >"$SITE_ROOT/dnp3-take.txt"
check "the consumer takes both, raised then cleared" \
  bash -c "grep '^point' '$SITE_ROOT/dnp3-take.txt' | cut -d' ' -f1-4 | diff - <(printf 'point 86 value 1\npoint 86 value 0\n')"
check "a second poll takes nothing" bash -c "'$bin/dnp3ctl' take 1 | grep -q '^0 event(s) taken'"
check "confirming removes them" bash -c "'$bin/dnp3ctl' confirm 1 | grep -q '^2 event(s) confirmed' &&
  '$bin/dnp3ctl' count | grep -q '^class 1: 0 ready, 0 held'"

# The test mail: the word reads 2 only once the server has the mail.
"$bin/sitectl" set uiTestEmailState 1 >/dev/null
check "the test-mail request is answered 2" wait_for 30 word_is uiTestEmailState 2
check "and the test mail was there by then" has_mail "Subject: Email Test"
check "its body" grep -q "^Test Time " "$(mail_of "Subject: Email Test")"

# Server down: the test mail fails (3, not 2); an alarm mail waits and is retried.
stop_sink
"$bin/sitectl" set uiTestEmailState 1 >/dev/null
check "a test mail with no server is answered 3 (failed)" wait_for 30 word_is uiTestEmailState 3
before=$(mails_with "Subject: New HIHI Alarm - ")
"$bin/simctl" set 1 3 voltage 16.5 >/dev/null
raised_twice() { [ "$(log_count 2 $jar13)" -ge 2 ]; }
check "the second alarm is logged while the server is down" wait_for 60 raised_twice
check "mibagent tried and waits to retry" wait_for 30 grep -q "first retry in" "$SITE_ROOT/mibagent.out"
site_part smtp
check "the mail arrives once the server is back" \
  wait_for 60 bash -c "[ \$(grep -l -F 'Subject: New HIHI Alarm - ' '$maildir'/*.eml | wc -l) -gt $before ]"
passes mibagentLoops 5000  # room for a repeated send
check "exactly once" test "$(mails_with "Subject: New HIHI Alarm - ")" -eq $((before + 1))

# A server that takes the connection and never answers: SNMP keeps answering.
stop_sink
start_bg staller socat TCP-LISTEN:$smtp_port,bind=127.0.0.1,reuseaddr,fork SYSTEM:"sleep 30"
wait_for 5 bash -c "exec 3<>/dev/tcp/127.0.0.1/$smtp_port"
"$bin/sitectl" set uiTestEmailState 1 >/dev/null
# mibagent's connection to the staller: the test mail is under way.
mail_stalled() { [ -n "$(ss -Htn state established "( sport = :$smtp_port )")" ]; }
wait_for 10 mail_stalled
slow=0
for _ in $(seq 10); do
  start=$(date +%s%N)
  value_is $jar13 1650 || slow=$((slow + 1))
  [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 500 ] || slow=$((slow + 1))
done
check "while the test mail stalls (word still 1)" word_is uiTestEmailState 1
check "SNMP GETs answer within 0.5 s" test $slow -eq 0
kill "$pid_staller" 2>/dev/null; wait "$pid_staller" 2>/dev/null
# It ends when the staller closes (after its 30 s) or at the 60 s greeting limit.
check "the stalled test mail ends as failed" wait_for 90 word_is uiTestEmailState 3

"$bin/sitectl" shutdown >/dev/null
check "mibagent ends on the shutdown code" wait_for 30 ended "$pid_mibagent"
finish
