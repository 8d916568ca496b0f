// Power-up initialisation of the common records and the controller agent record.
#pragma once

// Clears the run-time blackboard on the first start after power-up; every start
// clears the shutdown and write requests.
void InitCommonVolatileMemory();
// Factory defaults of the controller settings, applied when they are not valid.
void InitCommonNonvolatileMemory();
// Registers the controller's properties and gives the agent record its defaults
// when it is not valid.
void InitBatAgentObjects();
