// snmp_walk_client: the measuring half of bench/snmp_walk_bench. One SNMP v2c session
// on loopback: walks a subtree with GETNEXT (one variable per request, as snmpwalk
// does) and prints the varbinds per second, or times GETs of one OID and prints the
// median latency.
//   snmp_walk_client walk ADDRESS OID [REPEATS]
//       -> "walk <varbinds> <seconds> <varbinds/s> <varbinds in all> <switches per varbind>"
//       the median of REPEATS walks (default 1), and this process's context switches per
//       varbind over all of them
//   snmp_walk_client bulkwalk ADDRESS OID [REPEATS]  the same with GETBULK requests of
//                                                 10 repetitions (snmpbulkwalk's default)
//   snmp_walk_client get ADDRESS OID COUNT [PAUSE_MS]
//       -> "get <count> median_us <us> p99_us <us>", PAUSE_MS (default 0) between GETs
//       to spread them over a longer stretch of the agent's work
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What snmpbulkwalk asks for by default.
constexpr long kBulkRepetitions = 10;

netsnmp_session* Open(const char* address) {
  netsnmp_session settings;
  snmp_sess_init(&settings);
  settings.peername = const_cast<char*>(address);
  settings.version = SNMP_VERSION_2c;
  settings.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
  settings.community_len = 6;
  settings.timeout = 2000000;
  settings.retries = 1;
  return snmp_open(&settings);
}

// One request for one variable; returns the response (caller frees) or null.
netsnmp_pdu* Ask(netsnmp_session* session, int command, const oid* name, size_t length) {
  netsnmp_pdu* request = snmp_pdu_create(command);
  if (command == SNMP_MSG_GETBULK) {
    request->non_repeaters = 0;
    request->max_repetitions = kBulkRepetitions;
  }
  snmp_add_null_var(request, name, length);
  netsnmp_pdu* response = nullptr;
  if (snmp_synch_response(session, request, &response) != STAT_SUCCESS || response == nullptr ||
      response->errstat != SNMP_ERR_NOERROR || response->variables == nullptr) {
    if (response != nullptr) snmp_free_pdu(response);
    return nullptr;
  }
  return response;
}

// Context switches of this process so far, voluntary and not.
long Switches() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

struct WalkResult {
  long varbinds = 0;
  double seconds = 0;
};

// Walks the subtree under root with GETNEXT (one varbind per request) or GETBULK;
// false if the agent ever answers with an OID that does not increase.
bool Walk(netsnmp_session* session, int command, const oid* root, size_t rootLength,
          WalkResult* result) {
  oid at[MAX_OID_LEN];
  size_t atLength = rootLength;
  std::memcpy(at, root, rootLength * sizeof(oid));
  long varbinds = 0;
  bool inside = true;
  const Clock::time_point start = Clock::now();
  while (inside) {
    netsnmp_pdu* response = Ask(session, command, at, atLength);
    if (response == nullptr) break;
    for (const netsnmp_variable_list* v = response->variables; v != nullptr && inside;
         v = v->next_variable) {
      inside = v->type != SNMP_ENDOFMIBVIEW && v->name_length >= rootLength &&
               snmp_oid_compare(v->name, rootLength, root, rootLength) == 0;
      if (!inside) break;
      if (snmp_oid_compare(v->name, v->name_length, at, atLength) <= 0) {
        std::fprintf(stderr, "snmp_walk_client: OID not increasing\n");
        snmp_free_pdu(response);
        return false;
      }
      std::memcpy(at, v->name, v->name_length * sizeof(oid));
      atLength = v->name_length;
      ++varbinds;
    }
    snmp_free_pdu(response);
  }
  result->varbinds = varbinds;
  result->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  if (argc < 4 || help) {
    std::fprintf(help ? stdout : stderr,
                 "usage: snmp_walk_client walk|bulkwalk|get ADDRESS OID [REPEATS|COUNT [PAUSE_MS]]\n");
    if (!help) return 2;
    std::printf("The measuring client of bench/snmp_walk_bench: walks a subtree with GETNEXT or\n"
                "GETBULK and prints the varbinds per second, or prints the median GET latency.\n");
    return 0;
  }
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  init_snmp("snmp_walk_client");
  oid root[MAX_OID_LEN];
  size_t rootLength = MAX_OID_LEN;
  if (read_objid(argv[3], root, &rootLength) == 0) {
    std::fprintf(stderr, "snmp_walk_client: bad OID %s\n", argv[3]);
    return 2;
  }
  netsnmp_session* session = Open(argv[2]);
  if (session == nullptr) return 1;

  const bool bulk = std::strcmp(argv[1], "bulkwalk") == 0;
  if (bulk || std::strcmp(argv[1], "walk") == 0) {
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    std::vector<WalkResult> walks;
    const long switchesBefore = Switches();
    long varbindsInAll = 0;
    for (int i = 0; i < repeats; ++i) {
      WalkResult walk;
      if (!Walk(session, bulk ? SNMP_MSG_GETBULK : SNMP_MSG_GETNEXT, root, rootLength, &walk)) return 1;
      walks.push_back(walk);
      varbindsInAll += walk.varbinds;
    }
    std::sort(walks.begin(), walks.end(),
              [](const WalkResult& a, const WalkResult& b) { return a.seconds < b.seconds; });
    const WalkResult& median = walks[walks.size() / 2];
    const double switches =
        varbindsInAll > 0 ? static_cast<double>(Switches() - switchesBefore) / varbindsInAll : 0.0;
    std::printf("%s %ld %.3f %.0f %ld %.2f\n", argv[1], median.varbinds, median.seconds,
                median.seconds > 0 ? median.varbinds / median.seconds : 0.0, varbindsInAll,
                switches);
  } else {
    const int count = argc > 4 ? std::max(1, std::atoi(argv[4])) : 200;
    const int pauseMs = argc > 5 ? std::max(0, std::atoi(argv[5])) : 0;
    std::vector<double> micros;
    for (int i = 0; i < count; ++i) {
      if (pauseMs > 0 && i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      const Clock::time_point start = Clock::now();
      netsnmp_pdu* response = Ask(session, SNMP_MSG_GET, root, rootLength);
      if (response == nullptr) return 1;
      snmp_free_pdu(response);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("get %d median_us %.0f p99_us %.0f\n", count, micros[micros.size() / 2],
                micros[micros.size() * 99 / 100]);
  }
  snmp_close(session);
  return 0;
}
