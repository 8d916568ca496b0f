#!/usr/bin/env bash
# Alarm and test mail against a slow or bad SMTP server (scripts/mail/smtp-sink with its
# fault options) on the real daemons: a slow answer to the end of the data gets the
# mail once, a late greeting is waited for, a permanent refusal is not retried, a
# server without STARTTLS gets neither the login nor the mail when TLS is on, the body
# goes out with CR LF line ends, an outage is one line in the error log when it begins
# and one with the counts when it ends, and the sink keeps only its newest mails.
source "$(dirname "$0")/lib.sh"
snmp_site
maildir="$SITE_ROOT/var/mail"
errors="$SITE_ROOT/home/admin/log/error.log"
sinkout="$SITE_ROOT/smtp.out"
smtp_port=2525
mkdir -p "$SITE_ROOT/home/admin/log" "$SITE_ROOT/home/admin/conf"

mails_with() { grep -l -F -- "$1" "$maildir"/*.eml 2>/dev/null | wc -l; }
mail_of() { grep -l -F -- "$1" "$maildir"/*.eml 2>/dev/null | head -1; }
lines_of() { wc -l <"$1" 2>/dev/null || echo 0; }
# Lines of FILE after line MARK that hold TEXT.
count_since() { tail -n +$(($2 + 1)) "$1" 2>/dev/null | grep -c -F -- "$3"; }
has_since() { [ "$(count_since "$@")" -ge 1 ]; }
# The sink again, with these fault options (none: a sound server).
sink() {
  kill "$pid_smtp" 2>/dev/null; wait "$pid_smtp" 2>/dev/null
  read -ra site_smtp_args <<<"$*"
  site_part smtp
}
test_mail() {  # test_mail STATE SECONDS: request one, wait for the answer
  "$bin/sitectl" set uiTestEmailState 1 >/dev/null
  wait_for "$2" word_is uiTestEmailState "$1"
}
# Room for the retries of the outbox's whole schedule (about 19 s at the test time scale).
retry_window() { sleep 25; }

# The sink alone first: it keeps the newest --keep mails.
keepdir="$SITE_ROOT/keep"
start_bg keep /usr/bin/python3 "$top/scripts/mail/smtp-sink" --port 2626 --dir "$keepdir" --keep 3
wait_for 30 site_listens 2626
for i in 1 2 3 4 5; do
  /usr/bin/python3 -c "import smtplib; s = smtplib.SMTP('127.0.0.1', 2626); s.sendmail('a@x.test', ['b@x.test'], 'Subject: m$i\r\n\r\nbody\r\n'); s.quit()"
done
check "the sink keeps only its newest 3 mails" \
  bash -c "[ \$(ls '$keepdir' | wc -l) -eq 3 ] && grep -q 'Subject: m5' '$keepdir/0005.eml' && [ ! -e '$keepdir/0002.eml' ]"
kill "$pid_keep"; wait "$pid_keep" 2>/dev/null

mail_conf $smtp_port operator@site.test
site_start --plant small --smtp-port $smtp_port --smtp-auth site:lanterns2 \
  --smtp-args "--data-delay 5"
bat=.1.3.6.1.4.1.61937.1.1.1.4
jar13=$bat.4.1.7.1.3
check "jar 1.3 is served as polled" wait_for 30 value_is $jar13 1350
check "the operator enables the limits of jar 1.3" \
  snmpset -v2c -c private -On -t 1 -r 0 "$agent" .1.3.6.1.4.1.5591.1.1.1.1.2.16${jar13} x 0F

# 1. The server answers the end of the data after 5 s.
check "a test mail to a slow server is answered 2 (sent)" test_mail 2 60
check "and stored once" test "$(mails_with "Subject: Email Test")" -eq 1
"$bin/simctl" set 1 3 voltage 16.5 >/dev/null
check "the alarm mail arrives" wait_for 90 bash -c "grep -q -F 'Subject: New HIHI Alarm - ' '$maildir'/*.eml"
retry_window
check "once, not once per retry" test "$(mails_with "Subject: New HIHI Alarm - ")" -eq 1
check "with no failed attempt" bash -c "! grep -q \"Mail() 'New HIHI.*failed\" '$SITE_ROOT/mibagent.out'"
# 5. Every line of the stored mail (as received) ends with CR LF, the body's text unchanged.
m=$(mail_of "Subject: New HIHI Alarm - ")
check "every line arrives with CR LF" bash -c "[ \$(grep -c -v \$'\\r\$' '$m') -eq 0 ]"
check "the body's lines keep their text" bash -c "tr -d '\\r' <'$m' | grep -q '^Alarm Time ' &&
  tr -d '\\r' <'$m' | grep -q '^Arvane Instruments, LLC.\$'"

# 3. The greeting comes after 6 s.
sink --greeting-delay 6
check "a test mail to a server that greets after 6 s is sent" test_mail 2 60
check "and stored" test "$(mails_with "Subject: Email Test")" -eq 2

# 4. Every message is refused for good with 554.
sink --refuse 554
mark_err=$(lines_of "$errors"); mark_sink=$(lines_of "$sinkout")
"$bin/simctl" set 1 3 voltage 13.5 >/dev/null
check "the clear's mail is refused" wait_for 90 has_since "$sinkout" "$mark_sink" "refused with 554"
retry_window
check "once: a permanent refusal is not retried" test "$(count_since "$sinkout" "$mark_sink" "refused with 554")" -eq 1
check "and reported once, naming the server" \
  test "$(count_since "$errors" "$mark_err" "127.0.0.1:$smtp_port not retried, refused 554")" -eq 1

# 6. The server is down for two transitions: one line when it goes, one when it is back.
mark_err=$(lines_of "$errors")
kill "$pid_smtp"; wait "$pid_smtp" 2>/dev/null
"$bin/simctl" set 1 3 voltage 16.5 >/dev/null
raised_twice() { [ "$(log_count 2 $jar13)" -ge 2 ]; }
check "a second raise is logged while the server is down" wait_for 90 raised_twice
"$bin/simctl" set 1 3 voltage 13.5 >/dev/null
cleared_twice() { [ "$(log_count 1 $jar13)" -ge 2 ]; }
check "and a second clear" wait_for 90 cleared_twice
check "the outage is logged" wait_for 30 has_since "$errors" "$mark_err" "127.0.0.1:$smtp_port down"
sleep 5
check "once" test "$(count_since "$errors" "$mark_err" "127.0.0.1:$smtp_port down")" -eq 1
sink
check "a test mail once the server is back" test_mail 2 60
check "the outage's end is logged once, with its counts" \
  wait_for 10 bash -c "[ \$(tail -n +$((mark_err + 1)) '$errors' | grep -c '127.0.0.1:$smtp_port back: [0-9]* failed tries, [0-9]* given up, 0 dropped') -eq 1 ]"
check "nothing else in between" test "$(count_since "$errors" "$mark_err" "SMTP Server")" -eq 2

# 2. TLS is on and the server offers no STARTTLS: no login, no mail, a failure.
sink --no-starttls
mark_err=$(lines_of "$errors"); mark_sink=$(lines_of "$sinkout")
before=$(mails_with "Subject: Email Test")
check "a test mail to a server without STARTTLS is answered 3 (failed)" test_mail 3 60
check "the server saw no AUTH" test "$(count_since "$sinkout" "$mark_sink" "AUTH")" -eq 0
check "and got no mail" test "$(mails_with "Subject: Email Test")" -eq "$before"
check "the error log names the server and the missing STARTTLS" \
  wait_for 10 bash -c "tail -n +$((mark_err + 1)) '$errors' | grep -q '127.0.0.1:$smtp_port down.*STARTTLS'"

"$bin/sitectl" shutdown >/dev/null
check "mibagent ends on the shutdown code" wait_for 30 ended "${site_pids[mibagent]}"
finish
