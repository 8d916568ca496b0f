#include "mibagent/mail/mail_transport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mibagent/mail/smtp_mail.h"

namespace {

// One transfer at a time: the outbox never starts a second before the first ended.
int g_reasonFd = -1;
// The child's end of the pipe.
int g_childFd = -1;

// Report of the child through the pipe: kDataMark as soon as the message's data starts
// to go out, then the result digit ('0' sent, '1' failed, '2' refused, '3' unknown)
// and the reason.
constexpr char kDataMark = 'D';

constexpr int kHighestInheritedFd = 1024;
// The child's TLS handshake is the CPU-heavy part of a mail; on the single-core board
// it would otherwise take half the processor from the agent's loop while it lasts.
constexpr int kMailChildNice = 10;

void ReportDataSent() {
  const char mark = kDataMark;
  const ssize_t written = write(g_childFd, &mark, 1);
  (void)written;
}

[[noreturn]] void RunChild(const EmailMessage& mail, int reasonFd) {
  // The child holds nothing of the agent's: no AgentX socket, no single-instance
  // port, so a lingering transfer never keeps them open.
  for (int fd = 3; fd < kHighestInheritedFd; ++fd) {
    if (fd != reasonFd) close(fd);
  }
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  setpriority(PRIO_PROCESS, 0, kMailChildNice);
  // The result goes through the pipe as well as the exit status: the digit and the
  // reason. The pipe still tells it should the status be lost to another reaper.
  g_childFd = reasonFd;
  char report[kMailErrorChars + 1] = {};
  const int result = Mail(mail, report + 1, sizeof(report) - 1, ReportDataSent);
  report[0] = static_cast<char>('0' - result);
  std::fflush(stdout);
  const ssize_t written = write(reasonFd, report, std::strlen(report));
  (void)written;
  _exit(result == 0 ? 0 : 1);
}

int Start(const EmailMessage& mail, char* why, size_t whySize, void* /*context*/) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::snprintf(why, whySize, "pipe: %s", std::strerror(errno));
    return -1;
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::snprintf(why, whySize, "fork: %s", std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    RunChild(mail, fds[1]);
  }
  close(fds[1]);
  // Never a blocking read in the agent's loop, whatever the child did.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  g_reasonFd = fds[0];
  return static_cast<int>(pid);
}

void Forget() {
  if (g_reasonFd >= 0) close(g_reasonFd);
  g_reasonFd = -1;
}

// What the child has written so far; true when its data had started to go out.
bool ReadReport(char* report, size_t size) {
  const ssize_t n = g_reasonFd >= 0 ? read(g_reasonFd, report, size - 1) : -1;
  report[n > 0 ? n : 0] = '\0';
  if (report[0] != kDataMark) return false;
  std::memmove(report, report + 1, std::strlen(report));
  return true;
}

int Poll(int handle, char* why, size_t whySize, void* /*context*/) {
  int status = 0;
  const pid_t done = waitpid(static_cast<pid_t>(handle), &status, WNOHANG);
  if (done == 0 || (done < 0 && errno == EINTR)) return kMailRunning;
  // The child has ended (or was reaped elsewhere): everything it wrote is in the pipe.
  char report[kMailErrorChars + 2];
  const bool dataSent = ReadReport(report, sizeof(report));
  Forget();
  const char* reason = report[0] != '\0' && report[1] != '\0' ? report + 1 : "transfer failed";
  switch (report[0]) {
    case '0': return kMailSent;
    case '1': std::snprintf(why, whySize, "%s", reason); return kMailFailed;
    case '2': std::snprintf(why, whySize, "%s", reason); return kMailRefused;
    case '3': std::snprintf(why, whySize, "%s", reason); return kMailUnknown;
    default: break;
  }
  if (done == handle && WIFSIGNALED(status)) {
    std::snprintf(why, whySize, "mail process ended by signal %d", WTERMSIG(status));
  } else {
    std::snprintf(why, whySize, "mail process ended without a result");
  }
  return dataSent ? kMailUnknown : kMailFailed;
}

int Abandon(int handle, void* /*context*/) {
  kill(static_cast<pid_t>(handle), SIGKILL);
  int status = 0;
  waitpid(static_cast<pid_t>(handle), &status, 0);
  char report[kMailErrorChars + 2];
  const bool dataSent = ReadReport(report, sizeof(report));
  Forget();
  return dataSent ? kMailUnknown : kMailFailed;
}

}  // namespace

MailTransport ChildProcessMailTransport() {
  MailTransport transport{};
  transport.start = Start;
  transport.poll = Poll;
  transport.abandon = Abandon;
  transport.context = nullptr;
  return transport;
}
