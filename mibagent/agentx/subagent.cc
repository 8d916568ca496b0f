// The AgentX sub-agent: registration of the three roots with net-snmp's agent
// library and the handler that turns each library request into a walk of the tree.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/select.h>

#include "common/log/handle_error.h"
#include "common/platform/site_root.h"
#include "mibagent/agentx/subagent.h"
#include "mibagent/agentx/dispatcher.h"
#include "mibagent/agentx/leaf_handlers.h"
#include "mibagent/agentx/mib_tree.h"
#include "mibagent/agentx/subagent_settings.h"

namespace {

const char* const kTag = "AgentX()";

const char* ModeName(int mode) {
  switch (mode) {
    case MODE_GET: return "GET";
    case MODE_GETNEXT: return "GETNEXT";
    case MODE_SET_RESERVE1: return "SET_RESERVE1";
    case MODE_SET_RESERVE2: return "SET_RESERVE2";
    case MODE_SET_ACTION: return "SET_ACTION";
    case MODE_SET_COMMIT: return "SET_COMMIT";
    case MODE_SET_FREE: return "SET_FREE";
    case MODE_SET_UNDO: return "SET_UNDO";
    default: return "?";
  }
}

// The response of one request: OID and value from scon (DeconstructSnmpContext).
void DeconstructSnmpContext(netsnmp_variable_list* variable) {
  oid name[kObjidWords];
  const uint32_t length = ResponseLength();
  for (uint32_t i = 0; i < length; ++i) name[i] = scon.objid[i];
  snmp_set_var_objid(variable, name, length);
  switch (scon.asntyp) {
    case kAsnOctetString:
      snmp_set_var_typed_value(variable, ASN_OCTET_STR, scon.outptr, scon.strlen);
      break;
    case kAsnObjectId: {
      uint32_t components[kMaxRequestComponents];
      const uint32_t count = OIDbytesToStruct(scon.outptr, scon.strlen, components, kMaxRequestComponents);
      oid value[kMaxRequestComponents];
      for (uint32_t i = 0; i < count; ++i) value[i] = components[i];
      snmp_set_var_typed_value(variable, ASN_OBJECT_ID, value, count * sizeof(oid));
      break;
    }
    default: {
      const long integer = scon.intval;
      snmp_set_var_typed_value(variable, ASN_INTEGER, &integer, sizeof(integer));
      break;
    }
  }
}

int ErrorOf(int result) {
  switch (result) {
    case kWalkTooBig: return SNMP_ERR_TOOBIG;
    case kWalkBadValue: return SNMP_ERR_BADVALUE;
    case kWalkGenError: return SNMP_ERR_GENERR;
    default: return SNMP_ERR_NOSUCHNAME;
  }
}

// One variable binding. Returns the walk result.
int ServeVariable(const AgentXmibs_t& slot, int mode, netsnmp_agent_request_info* reqinfo,
                  netsnmp_request_info* request) {
  netsnmp_variable_list* variable = request->requestvb;
  uint32_t name[kMaxRequestComponents];
  uint32_t length = static_cast<uint32_t>(variable->name_length);
  if (length > kMaxRequestComponents) length = kMaxRequestComponents + 1;  // refused or cut
  for (uint32_t i = 0; i < length && i < kMaxRequestComponents; ++i) {
    name[i] = variable->name[i] > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(variable->name[i]);
  }
  RequestKind kind = RequestKind::kGet;
  RequestValue value{};
  if (mode == MODE_GETNEXT) {
    kind = RequestKind::kGetNext;
  } else if (mode == MODE_SET_RESERVE1 || mode == MODE_SET_ACTION || mode == MODE_SET_COMMIT) {
    kind = mode == MODE_SET_COMMIT ? RequestKind::kSetCommit : RequestKind::kSetCheck;
    value.type = variable->type;
    value.length = static_cast<uint32_t>(variable->val_len);
    value.bytes = variable->val.string;
    if (variable->type == ASN_INTEGER && variable->val.integer != nullptr) {
      value.integer = static_cast<int32_t>(*variable->val.integer);
    }
  }
  const int result = ProcessRequest(slot, kind, name, length, &value);
  if (result == kWalkNoError) {
    if (kind == RequestKind::kGet || kind == RequestKind::kGetNext) DeconstructSnmpContext(variable);
    return result;
  }
  if (kind == RequestKind::kGetNext) return result;  // nothing more here: the library moves on
  if (kind == RequestKind::kGet) {
    netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHINSTANCE);
    return result;
  }
  if (netsnmp_request_set_error(request, ErrorOf(result)) != SNMPERR_SUCCESS) {
    HandleError(errno, "Setting error code", "netsnmp_request_set_error", kTag);
  }
  return result;
}

// The dispatcher: every request below a registered root arrives here.
int AgentX(netsnmp_mib_handler* handler, netsnmp_handler_registration* registration,
           netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  (void)handler;
  const int mode = reqinfo->mode;
  if (AgentXDebug()) std::printf("%s %s %s\n\r", kTag, registration->handlerName, ModeName(mode));
  // The values are checked when the master tests the SET, so a refused value reaches
  // the manager as its own error; the commit stores what the test accepted.
  if (mode == MODE_SET_RESERVE2 || mode == MODE_SET_FREE || mode == MODE_SET_UNDO) return SNMP_ERR_NOERROR;
  if (mode != MODE_SET_RESERVE1 && mode != MODE_SET_ACTION && mode != MODE_SET_COMMIT &&
      mode != MODE_GET && mode != MODE_GETNEXT) {
    return SNMP_ERR_NOERROR;
  }
  const AgentXmibs_t* slot = FindAgentXSlot(registration->handlerName);
  if (slot == nullptr) return SNMP_ERR_NOSUCHNAME;
  // Every variable of the PDU is answered, not only the first.
  for (netsnmp_request_info* request = requests; request != nullptr; request = request->next) {
    if (request->processed) continue;
    ServeVariable(*slot, mode, reqinfo, request);
  }
  return SNMP_ERR_NOERROR;
}

}  // namespace

void initAgentX() {
  const char* const tag = "initAgentX()";
  std::printf("%s START \r\n", tag);
  if (netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1) != SNMPERR_SUCCESS) {
    HandleError(errno, "Init", "ds_set_boolean", tag);
  }
  ApplySubagentSettings();
  if (init_agent("zulagent") != 0) HandleError(errno, "Init", "init_agent", tag);
  init_snmp("zulagent");
  // The library's start-up sets its default of 15 s over ours; the interval is read
  // again when the master goes away, to schedule the reconnection.
  netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL,
                     kAgentXPingSeconds);
  register_mib_detach();
  for (int i = 0; i < kAgentXSlots && agentXmibs[i].len != 0; ++i) {
    const AgentXmibs_t& slot = agentXmibs[i];
    oid root[128];
    for (int c = 0; c < slot.len; ++c) root[c] = slot.cmpid[c];
    netsnmp_handler_registration* registration =
        netsnmp_create_handler_registration(slot.name, AgentX, root, slot.len, HANDLER_CAN_RWRITE);
    if (registration == nullptr) {
      HandleError(errno, "Init", "create_handler", tag);
      continue;
    }
    const int registered = netsnmp_register_handler(registration);
    if (registered != MIB_REGISTERED_OK) {
      char detail[64];
      std::snprintf(detail, sizeof(detail), "netsnmp_register_handler() returned error %d", registered);
      HandleError(-1, "Register handler", detail, tag);
    }
  }
}

void checkAgentX(int block) { agent_check_and_process(block); }

void waitAgentX(int timeoutMs) {
  // agent_check_and_process with a time-out of our own: a request that arrives while
  // the loop waits is served at once instead of after the turn's sleep.
  run_alarms();  // alarms already due would otherwise shorten the wait to nothing
  int fds = 0;
  int block = 0;
  fd_set readers;
  FD_ZERO(&readers);
  struct timeval timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  struct timeval library = {0, 0};
  snmp_select_info(&fds, &readers, &library, &block);
  // A library deadline of zero (what it reports while no master is connected) must not
  // turn the wait into a spin: alarms that are due have just been run above.
  if (block == 0 && timerisset(&library) && timercmp(&library, &timeout, <)) timeout = library;
  const int ready = select(fds, &readers, nullptr, nullptr, &timeout);
  if (ready > 0) {
    snmp_read(&readers);
  } else if (ready == 0) {
    snmp_timeout();
  }
  run_alarms();
  netsnmp_check_outstanding_agent_requests();
}

void endAgentX(const char* name) { snmp_shutdown(name); }
