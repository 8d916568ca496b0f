#include "mibagent/agentx/subagent_settings.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <cstdlib>

#include "common/platform/platform.h"
#include "common/platform/site_root.h"

void ApplySubagentSettings() {
  // The sub-agent answers by number and needs no MIB module: without this the library
  // reads its default module list at start and reports every module it cannot find.
  setenv("MIBS", "", 1);
  setenv("MIBDIRS", "", 1);
  char socketPath[256];
  if (platform::SitePath("/var/agentx/master", socketPath)) {
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, socketPath);
  }
  netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, kAgentXPingSeconds);
  const platform::SnmpLibrarySettings& library = platform::CurrentPlatform().snmp;
  char stateDir[256];
  if (library.stateDirectory != nullptr && platform::SitePath(library.stateDirectory, stateDir) &&
      platform::MakeDirectories(stateDir)) {
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, stateDir);
  }
  if (!library.readConfigFiles) {
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  }
}

bool AgentXDebug() {
  static const int debug = [] {
    const char* value = std::getenv("SITE_SNMP_DEBUG");
    return value != nullptr && value[0] != '\0' && value[0] != '0';
  }();
  return debug != 0;
}
