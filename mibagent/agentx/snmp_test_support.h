// A populated database for the sub-agent's tests, fuzzer and benchmark: entities,
// strings of jars with readings, their published properties, the small
// controller's jars and, when asked for, thermal groups with two probes each. Called once CreateAllSharedMemory has attached every segment.
#pragma once

#include <cstdint>

struct SnmpTestSite {
  int strings;       // 1..18
  int jarsPerString; // 1..40
  int thermalGroups = 0;  // 0..6
};

// Jar voltage of string s, jar j in the test site (hundredths of a volt).
inline uint16_t TestSiteJarVoltage(int s, int j) { return static_cast<uint16_t>(1200 + s * 50 + j); }

// Fills the database; returns 0, or -1 when a segment is missing or a table is full.
int FillSnmpTestSite(const SnmpTestSite& site);
