// The HTTP server in the frame's place: one thread serving through ServeHttp while the
// test plays clients on loopback (private network namespace). A stalled client never
// holds the others up, an announced body over its cap is refused before it is sent,
// and every answer carries the security headers.
#include "common/testing/loopback.h"
#include "web/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace {

constexpr uint16_t kPort = 30710;

// A client socket that never blocks the test's one thread.
int Connect() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

void Send(int fd, const std::string& text) {
  size_t done = 0;
  for (int turn = 0; done < text.size() && turn < 200; ++turn) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n > 0) done += static_cast<size_t>(n);
    ServeHttp(5);
  }
}

// Serves turns of the loop until the server has closed `fd` (the answers say
// "Connection: close") or `turns` have passed; the whole answer.
std::string Answer(int fd, int turns = 400) {
  std::string answer;
  char chunk[65536];
  for (int turn = 0; turn < turns; ++turn) {
    ServeHttp(5);
    const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      answer.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      break;
    }
  }
  close(fd);
  return answer;
}

std::string Get(const std::string& path) {
  const int fd = Connect();
  Send(fd, "GET " + path + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n");
  return Answer(fd);
}

class HttpServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BringUpLoopback();
    HttpSettings settings;
    settings.address = "127.0.0.1";
    settings.port = kPort;
    ASSERT_TRUE(StartHttpServer(settings));
  }
  static void TearDownTestSuite() { StopHttpServer(); }
};

TEST_F(HttpServer, AStalledClientNeverHoldsTheOthersUp) {
  const int stalled = Connect();
  Send(stalled, "GET /app.js HTTP/1.1\r\nHost: te");  // and nothing more
  for (int i = 0; i < 3; ++i) {
    const std::string answer = Get("/app.js");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
  }
  close(stalled);
  EXPECT_EQ(Get("/").rfind("HTTP/1.1 200", 0), 0u) << "serving on after the stalled client left";
}

TEST_F(HttpServer, AnAnnouncedBodyOverItsCapIsRefusedBeforeItIsSent) {
  const uint32_t before = HttpServerCounters().tooLarge;
  const int fd = Connect();
  Send(fd,
       "POST /api/login HTTP/1.1\r\nHost: test\r\nContent-Type: "
       "application/x-www-form-urlencoded\r\n"
       "Content-Length: 1000000\r\n\r\n");
  const std::string answer = Answer(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  EXPECT_NE(answer.find("larger than this page accepts"), std::string::npos);
  EXPECT_EQ(HttpServerCounters().tooLarge, before + 1);
}

TEST_F(HttpServer, ABodyCutShortLeavesTheServerServing) {
  const int fd = Connect();
  Send(fd, "POST /api/login HTTP/1.1\r\nHost: test\r\nContent-Length: 100\r\n\r\npassword=ki");
  close(fd);
  EXPECT_EQ(Get("/style.css").rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(HttpServer, EveryAnswerCarriesTheSecurityHeaders) {
  for (const char* path : {"/", "/nothing", "/api/overview", "/metrics"}) {
    const std::string answer = Get(path);
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    EXPECT_NE(head.find("Content-Security-Policy: default-src 'none'; script-src 'self'"),
              std::string::npos)
        << path;
    EXPECT_NE(head.find("X-Content-Type-Options: nosniff"), std::string::npos) << path;
    EXPECT_NE(head.find("X-Frame-Options: DENY"), std::string::npos) << path;
  }
  EXPECT_EQ(Get("/nothing").rfind("HTTP/1.1 404", 0), 0u);
  EXPECT_EQ(Get("/api/overview").rfind("HTTP/1.1 401", 0), 0u);
}

}  // namespace
