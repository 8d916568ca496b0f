// The numbers data files and outside processes rely on. The same table runs in the
// host build and under qemu-arm, so a difference between the two layouts shows here
// as well as in the static_asserts of the headers.
#include <gtest/gtest.h>

#include <cstddef>

#include "common/records/property_records.h"
#include "common/records/alarm_log_records.h"
#include "common/records/dnp3_records.h"
#include "common/records/battery_records.h"
#include "common/records/local_io_records.h"
#include "common/records/remote_unit_records.h"
#include "common/records/thermal_records.h"

namespace {

// One measured size or offset beside the number that data files and outside processes expect; what
// names the entry in the failure message.
struct LayoutCase {
  const char* what;
  size_t actual;
  size_t expected;
};

// Byte just past a field: for AnalogProperties, usInitialized sits at 78 and is 2 bytes, so END_OF
// gives 80, the analog stored length; sizeof on type::field needs no object.
#define END_OF(type, field) (offsetof(type, field) + sizeof(type::field))

// A data-file object stores the first N bytes of its record: the configuration part
// must end exactly there and the record must hold at least that much.
struct StoredPrefixCase {
  // Shown by SCOPED_TRACE so that a failing expectation names the record.
  const char* what;
  size_t storedBytes;     // object length written into the file
  size_t boundary;        // end of the last stored field / start of the run-time part
  // Whole record size; the bytes from boundary up to here are the run-time part, which a load from
  // the file never touches.
  size_t recordBytes;
};

// Most cases take the boundary as the offset of the first run-time field; the two property records
// use END_OF of usInitialized, and the bank uses its own size, since all 100 of its bytes are
// stored.
TEST(RecordsLayoutTest, DataFileObjectsStoreExactlyTheConfigurationPart) {
  // Example: the remote unit stores 48 bytes, so usZulRaUnitStatus must start at 48, and the
  // 100-byte record keeps 52 run-time bytes after it.
  const StoredPrefixCase cases[] = {
      {"analog property", 80, END_OF(AnalogProperties, usInitialized), sizeof(AnalogProperties)},
      {"discrete property", 228, END_OF(DiscreteProperties, usInitialized),
       sizeof(DiscreteProperties)},
      {"site data", 268, offsetof(ZulBatAgentDefinations, ucZulBatVirtualStringArrow),
       sizeof(ZulBatAgentDefinations)},
      {"string data", 220, offsetof(ZulBatStringDefinations, sZulBatStringFloatCurrent),
       sizeof(ZulBatStringDefinations)},
      {"jar data", 140, offsetof(ZulBatJarDefinations, usZulBatJarSensorStatus),
       sizeof(ZulBatJarDefinations)},
      {"jar birth certificate", 648,
       offsetof(ZulBatJarBirthCertificateDefinations, usZulBatJarBirthCertUpdateRequired),
       sizeof(ZulBatJarBirthCertificateDefinations)},
      {"virtual string data", 220,
       offsetof(ZulBatVirtualStringDefinations, sZulBatVirtualStringCurrent),
       sizeof(ZulBatVirtualStringDefinations)},
      {"bank", 100, sizeof(ZulBatBankDefinations), sizeof(ZulBatBankDefinations)},
      {"remote unit", 48, offsetof(ZulRaUnitTableDefinations, usZulRaUnitStatus),
       sizeof(ZulRaUnitTableDefinations)},
      {"remote input", 200, offsetof(ZulRaInputTableDefinations, usZulRaInputDigitalState),
       sizeof(ZulRaInputTableDefinations)},
      {"remote output", 160, offsetof(ZulRaOutputTableDefinations, usZulRaOutputPresentState),
       sizeof(ZulRaOutputTableDefinations)},
      {"float current sensor", 48, offsetof(ZulRaFcsTableDefinations, uiZulRaFcsPollTime),
       sizeof(ZulRaFcsTableDefinations)},
      {"ground monitor", 48, offsetof(ZulRaUgmTableDefinations, sZulRaUgmNegativeBatteryVoltage),
       sizeof(ZulRaUgmTableDefinations)},
      {"modbus device", 160, offsetof(ZulRaDeviceTableDefinations, ucZulRaMbiDeviceState),
       sizeof(ZulRaDeviceTableDefinations)},
      {"thermal system", 64,
       offsetof(ZulThermalinkSystemDefinations, usZulThermalinkSystemStatus),
       sizeof(ZulThermalinkSystemDefinations)},
      {"thermal group", 100,
       offsetof(ZulThermalinkGroupDefinations, sZulThermalinkGroupAmbientTemperature),
       sizeof(ZulThermalinkGroupDefinations)},
      {"thermal measurement", 64,
       offsetof(ZulThermalinkTemperatureDefinations, sZulThermalinkTemperature),
       sizeof(ZulThermalinkTemperatureDefinations)},
      {"controller record", 200, offsetof(ZulDranelDefs, usZulDranelStrings),
       sizeof(ZulDranelDefs)},
      {"controller input", 160, offsetof(ZulDranelInputDefinations, usZulDranelInputState),
       sizeof(ZulDranelInputDefinations)},
      {"controller output", 160,
       offsetof(ZulDranelOutputDefinations, usZulDranelOutputPresentState),
       sizeof(ZulDranelOutputDefinations)},
      {"power-system extension", 50,
       offsetof(ZulPsExtensionsMibDefinations, usZulPsMoistureSensorStatus),
       sizeof(ZulPsExtensionsMibDefinations)},
  };
  // SCOPED_TRACE labels both expectations of a case with its name, since neither prints one
  // itself.
  for (const StoredPrefixCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Fails when a stored field is added, removed or resized without changing the stored length,
    // which would make a load cut a setting short or overwrite a measurement.
    EXPECT_EQ(c.boundary, c.storedBytes);
    // A stored length past the record's end would read or write beyond it; the bank, at 100 of 100
    // bytes, is the equality case.
    EXPECT_LE(c.storedBytes, c.recordBytes);
  }
}

// Sizes fix the segment sizes and the record strides that every process, the outside
// ones included, computes the same way.
TEST(RecordsLayoutTest, SharedRecordsKeepTheirSizes) {
  // Example of how a size is made up: AnalogProperties is 84, the 80 stored bytes plus the 2-byte
  // usAnalogIndexRow and 2 bytes that round the size up to the record's 4-byte alignment.
  const LayoutCase cases[] = {
      {"AnalogProperties", sizeof(AnalogProperties), 84},
      {"ValidDiscreteValues", sizeof(ValidDiscreteValues), 32},
      {"DiscreteProperties", sizeof(DiscreteProperties), 232},
      {"ZulBatAgentDefinations", sizeof(ZulBatAgentDefinations), 312},
      {"ZulBatStringDefinations", sizeof(ZulBatStringDefinations), 364},
      {"ZulBatJarDefinations", sizeof(ZulBatJarDefinations), 240},
      {"ZulBatJarBirthCertificateDefinations", sizeof(ZulBatJarBirthCertificateDefinations), 752},
      {"ZulBatVirtualStringDefinations", sizeof(ZulBatVirtualStringDefinations), 384},
      {"ZulBatBankDefinations", sizeof(ZulBatBankDefinations), 100},
      {"ZulRaUnitTableDefinations", sizeof(ZulRaUnitTableDefinations), 100},
      {"ZulRaInputTableDefinations", sizeof(ZulRaInputTableDefinations), 252},
      {"ZulRaOutputTableDefinations", sizeof(ZulRaOutputTableDefinations), 244},
      {"ZulRaFcsTableDefinations", sizeof(ZulRaFcsTableDefinations), 100},
      {"ZulRaUgmTableDefinations", sizeof(ZulRaUgmTableDefinations), 100},
      {"ZulRaDeviceTableDefinations", sizeof(ZulRaDeviceTableDefinations), 224},
      {"ZulThermalinkSystemDefinations", sizeof(ZulThermalinkSystemDefinations), 68},
      {"ZulThermalinkGroupDefinations", sizeof(ZulThermalinkGroupDefinations), 172},
      {"ZulThermalinkTemperatureDefinations", sizeof(ZulThermalinkTemperatureDefinations), 100},
      {"ZulDranelDefs", sizeof(ZulDranelDefs), 240},
      {"ZulDranelInputDefinations", sizeof(ZulDranelInputDefinations), 174},
      {"ZulDranelOutputDefinations", sizeof(ZulDranelOutputDefinations), 164},
      {"ZulPsExtensionsMibDefinations", sizeof(ZulPsExtensionsMibDefinations), 54},
      {"AlarmLogEntry", sizeof(AlarmLogEntry), 168},
      {"AlarmLog", sizeof(AlarmLog), 16812},
      {"EventQueueEntry", sizeof(EventQueueEntry), 36},
      {"DNP3EventQueue", sizeof(DNP3EventQueue), 7224},
      {"DNP3Classes", sizeof(DNP3Classes), 5764},
      {"IndexSpec", sizeof(IndexSpec), 576},
      {"DNP3SystemObjects", sizeof(DNP3SystemObjects), 256},
      {"DNP3MasterRecord", sizeof(DNP3MasterRecord), 256},
      {"ModBusSystemDefinations", sizeof(ModBusSystemDefinations), 256},
  };
  for (const LayoutCase& c : cases) {
    // EXPECT_EQ keeps going after a mismatch, so one run lists every record whose size has
    // drifted, each named by what.
    EXPECT_EQ(c.actual, c.expected) << c.what;
  }
}

// Offsets the outside DNP3 process reads on its side of the event queues.
TEST(RecordsLayoutTest, Dnp3QueueFieldsStayWhereTheConsumerReadsThem) {
  // The entry offsets count from the start of one EventQueueEntry, while eqeEntry at 24 places the
  // first entry inside the queue, so the consumer needs both to find a field.
  const LayoutCase cases[] = {
      {"queue usEventsQueued", offsetof(DNP3EventQueue, usEventsQueued), 4},
      {"queue usInput", offsetof(DNP3EventQueue, usInput), 12},
      {"queue usSend", offsetof(DNP3EventQueue, usSend), 16},
      {"queue usQueueLocked", offsetof(DNP3EventQueue, usQueueLocked), 22},
      {"queue eqeEntry", offsetof(DNP3EventQueue, eqeEntry), 24},
      {"entry usEventObjectNum", offsetof(EventQueueEntry, usEventObjectNum), 14},
      {"entry uiEventTime", offsetof(EventQueueEntry, uiEventTime), 28},
      {"entry asEventState", offsetof(EventQueueEntry, asEventState), 32},
      {"classes clStringGroup30", offsetof(DNP3Classes, clStringGroup30), 2884},
      {"IndexSpec usDNP3IndexToJarIndex", offsetof(IndexSpec, usDNP3IndexToJarIndex), 374},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.what;
  }
}

}  // namespace
