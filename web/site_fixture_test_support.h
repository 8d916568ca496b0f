// A small plant in process memory for the web tests: two strings of four 12 V jars
// with readings, the controller ready, the site named. Jar 2 of string 1 has no
// voltage reading and a failed sensor.
#pragma once

#include <cstring>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/model/battery_model.h"
#include "common/model/entity.h"
#include "common/records/common_records.h"
#include "common/records/property_records.h"
#include "common/records/sentinels.h"
#include "common/records/status_codes.h"
#include "common/testing/local_database.h"
#include "gtest/gtest.h"
#include "web/model_view.h"

// db_ is built with the fixture, before gtest calls SetUp, and SetUp then writes the readings
// through the shared record pointers.
class SmallPlantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int s = 1; s <= 2; ++s) ASSERT_NE(CreateBatteryString(s, 4, 12), kNoRow);
    ForEachString([](int s, uint16_t, ZulBatStringDefinations& string) {
      string.usZulBatStringVoltage = static_cast<uint16_t>(540 + s);  // 54.1 V, 54.2 V
      // Every string reports no discharge current reading.
      string.sZulBatStringDischargeCurrent = static_cast<int16_t>(kNoReading);
      string.sZulBatStringHighestTemperature = 23;
      string.usZulBatStringDischargeStatus = 1;
      string.usZulBatStringStatus = kStringNormal;
    });
    for (int s = 1; s <= 2; ++s) {
      ForEachJar(s, [s](int j, uint16_t, ZulBatJarDefinations& jar) {
        // The voltage encodes jar and string: jar 3 of string 2 reads 13532. The admittance change
        // is minus the jar number, so jar 4 reads -4.
        jar.usZulBatJarVoltageHiRes = static_cast<uint16_t>(13500 + 10 * j + s);
        jar.sZulBatJarTemperature = static_cast<int16_t>(20 + j);
        jar.usZulBatJarCellAdmittance = 1800;
        jar.sZulBatJarCellAdmittanceChange = static_cast<int16_t>(-j);
        jar.usZulBatJarSensorStatus = kJarNormal;
      });
    }
    // This runs after ForEachJar, so the values set here replace what the loop gave jar 2 of
    // string 1.
    ZulBatJarDefinations& silent = ptrZulBatBatteryObjects[JarRow(1, 2)];
    silent.usZulBatJarVoltageHiRes = kNoReading;
    silent.usZulBatJarSensorStatus = kJarSensorFault;
    // The 12 bytes include the terminating NUL after the 11 visible characters, as the 5 and 6
    // bytes of the passwords do.
    std::memcpy(ptrZulBatAgentObjects->cZulBatLocation, "Cabinet \"B\"", 12);
    ptrCommonVolatileMemory->usSiteControllerInitComplete = kSiteControllerInitDone;
    std::memcpy(ptrCommonNonvolatileMemory->webPassword1, "kiwi", 5);
    std::memcpy(ptrCommonNonvolatileMemory->webPassword2, "otter", 6);
  }

  site_testing::LocalDatabase db_;
};
