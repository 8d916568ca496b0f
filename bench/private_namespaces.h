// Benchmarks that run the daemons' code reach fixed System V keys (the database, the
// log queues), fixed ports and fixed paths. They re-run themselves in private IPC,
// network and mount namespaces, so a site running on the same machine is never
// touched and never disturbs the figures.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

// Returns in the private namespaces; outside them, re-runs the program there through
// unshare(1) and never returns.
inline void EnterPrivateNamespaces(char** argv) {
  static const char kMark[] = "SITE_BENCH_PRIVATE";
  if (std::getenv(kMark) != nullptr) return;
  setenv(kMark, "1", 1);
  static char unshare[] = "unshare", ipc[] = "--ipc", net[] = "--net", mount[] = "--mount",
              fork[] = "--fork", root[] = "--map-root-user";
  std::vector<char*> args = {unshare, ipc, net, mount, fork};
  if (getuid() != 0) args.push_back(root);
  for (char** a = argv; *a != nullptr; ++a) args.push_back(*a);
  args.push_back(nullptr);
  execvp("unshare", args.data());
  std::perror("unshare");
  std::exit(1);
}

}  // namespace bench
