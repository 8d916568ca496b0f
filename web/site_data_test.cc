/*
 * Checks WritePacksJson against a plant that adds a Modbus interface unit and three published
 * packs to SmallPlantTest. SetUp creates the unit, publishes each device and its virtual string,
 * then fills the figures with ApplyPackValues and sets single fields afterwards. Packs renders the
 * JSON once into a static buffer, and Device cuts out one device's object, so each case in the
 * table is searched only within the device it names. A second fixture with no interface unit
 * checks the empty list.
 */
#include "web/site_data.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "common/model/battery_packs.h"
#include "common/model/remote_units.h"
#include "common/records/property_records.h"
#include "web/site_fixture_test_support.h"

namespace {

// The small plant with a Modbus interface unit in slot 1: a Narada pack at device 3
// charging at 1.5 A with no state of health, a Delta pack at device 5 discharging at
// 2 A whose cell 2 (3.25 V, LO alarm) has no temperature sensor, and a Delta pack at
// device 6 that stopped answering. The other devices hold no pack.
class PacksJsonTest : public SmallPlantTest {
 protected:
  void SetUp() override {
    SmallPlantTest::SetUp();
    // The assertion requires CreateMBI's result to be below kMaxRemoteUnits, and it stops SetUp
    // before any device of the unit is touched.
    ASSERT_LT(CreateMBI(kMbi), kMaxRemoteUnits);
    Publish(3, kPackNarada, 4);
    Publish(5, kPackDelta, 4);
    // Device 6 gets only two cells, and its case checks cell 2.
    Publish(6, kPackDelta, 2);

    PackValues narada = Cells({3300, 3310, 3320, 3330});
    narada.voltage = 528;
    narada.current = 1500;
    // The cases expect "dischargeCurrent":"-2 A" from this field while current holds 1500, so a
    // charging pack shows a negative discharge current.
    narada.dischargeCurrent = -2;
    narada.capacity = 80;
    narada.stateOfCharge = 80;
    // kPackNoHealth must come out as "-" with a null value, not as a percentage.
    narada.stateOfHealth = kPackNoHealth;
    narada.cellTemperatureSet[0] = true;
    narada.cellTemperature[0] = 25;
    ApplyPackValues(1, 3, narada);

    PackValues delta = Cells({3300, 3250, 3300, 3290});
    delta.voltage = 512;
    delta.current = -2000;
    delta.dischargeCurrent = 2;
    delta.capacity = 80;
    delta.stateOfCharge = 64;
    delta.stateOfHealth = 97;
    delta.hasAlarms = true;
    delta.alarms = 4;
    delta.hasIdentity = true;
    std::strcpy(delta.model, "VT480001");
    std::strcpy(delta.serial, "DLT-SIM-000001");
    delta.cellTemperatureSet[0] = delta.cellTemperatureSet[1] = true;
    delta.cellTemperature[0] = 26;
    // kPackNoValue in cell 2's temperature is expected as "-" and null, while that cell's sensor
    // still reads "normal".
    delta.cellTemperature[1] = static_cast<int16_t>(kPackNoValue);  // no sensor at cell 2
    ApplyPackValues(1, 5, delta);
    // Cell 2's voltage alarm state is written straight into its property row, and the case expects
    // it named "voltage LO" in that cell's alarms.
    ptrZulBatBatteryVoltageAP[PackCellRow(PackEntityId(1, 5), 2)].enumCurrentAlarmState = casLO;

    // A communication fault together with MarkPackNoValue is what the device 6 cases expect to
    // become "answers":false and "-" for the voltage, the current and the cells, so no earlier
    // figures show.
    RemoteDeviceOf(kMbi, 6)->usZulRaMbiDeviceComStatus = kComFault;
    MarkPackNoValue(1, 6);
  }

  static constexpr int kMbi = 151;

  static void Publish(int device, PackMaker maker, int cells) {
    ZulRaDeviceTableDefinations* d = RemoteDeviceOf(kMbi, device);
    ASSERT_NE(d, nullptr);
    d->ucZulRaMbiDeviceType = maker;
    d->usZulRaMbiDeviceComStatus = kComNormal;
    d->uiZulRaMbiDevicePolls = 40;
    d->uiZulRaMbiDeviceErrors = 1;
    ASSERT_NE(CreatePackString(1, device, maker, cells), kNoRow);
  }

  // Fills both voltage arrays from millivolts. For example, 3250 gives cellVoltageHiRes 3250 and
  // cellVoltage 325, and the cases expect "3.250 V" with three decimals.
  static PackValues Cells(std::initializer_list<uint16_t> millivolts) {
    PackValues v{};
    v.hasPack = true;
    v.hasCellVoltages = true;
    int c = 0;
    for (uint16_t mv : millivolts) {
      v.cellVoltageHiRes[c] = mv;
      v.cellVoltage[c++] = static_cast<uint16_t>(mv / 10);
    }
    return v;
  }

  static std::string Packs() {
    // The overflow check fails the test when 64 KiB cuts the JSON short, instead of letting single
    // cases fail on truncated text.
    static char buffer[64 * 1024];
    OutBuffer out(buffer, sizeof buffer);
    WritePacksJson(&out);
    EXPECT_FALSE(out.overflowed());
    return std::string(out.data(), out.size());
  }

  // The object of one device, up to the next device's.
  static std::string Device(const std::string& json, int device) {
    // The trailing comma keeps the key for device 1 from matching the start of a longer device
    // number.
    const std::string key = "\"device\":" + std::to_string(device) + ",";
    const size_t at = json.find(key);
    if (at == std::string::npos) return "";
    // The last device has no following {"mbi":, so find returns npos and substr keeps the rest of
    // the string.
    return json.substr(at, json.find("{\"mbi\":", at) - at);
  }
};

TEST_F(PacksJsonTest, EachPackShowsItsFiguresAndCellsInUnits) {
  const std::string json = Packs();
  const struct {
    int device;
    const char* shows;
    const char* why;
  } cases[] = {
      {3, "\"type\":\"Narada\",\"answers\":true,\"polls\":40,\"errors\":1,", "the maker in words"},
      {3, "\"string\":\"Narada Battery Pack 3\"", "the virtual string's name"},
      {3, "\"voltage\":\"52.8 V\",\"voltageValue\":52.8,", "tenths of a volt"},
      {3, "\"dischargeCurrent\":\"-2 A\",", "charging is a negative discharge current"},
      {5, "\"dischargeCurrent\":\"2 A\",", "discharging is positive"},
      {3, "\"stateOfCharge\":\"80 %\",\"stateOfChargeValue\":80,", "percent"},
      {5, "\"stateOfCharge\":\"64 %\",", "percent"},
      {3, "\"stateOfHealth\":\"-\",\"stateOfHealthValue\":null,", "250 is no value, not 250 %"},
      {5, "\"stateOfHealth\":\"97 %\",", "a Delta pack's state of health"},
      {5, "\"capacity\":\"80 Ah\",", "remaining capacity"},
      {5, "\"maker\":\"Delta\",\"model\":\"VT480001\",\"serial\":\"DLT-SIM-000001\",",
       "the identity the pack gave"},
      {5, "\"packAlarm\":true,\"packAlarmBits\":4,", "the pack's own alarm report"},
      {3, "\"packAlarm\":false,\"packAlarmBits\":null,", "no report before the first"},
      {3, "{\"cell\":1,\"voltage\":\"3.300 V\",\"voltageValue\":3.300,\"temperature\":\"25 degC\",",
       "a cell in millivolts with its temperature"},
      {5,
       "{\"cell\":2,\"voltage\":\"3.250 V\",\"voltageValue\":3.250,\"temperature\":\"-\","
       "\"temperatureValue\":null,\"sensor\":\"normal\",\"alarms\":[\"voltage LO\"],",
       "no temperature sensor reads no reading, and the cell's alarm is named"},
      {5,
       "{\"cell\":1,\"voltage\":\"3.300 V\",\"voltageValue\":3.300,\"temperature\":\"26 degC\","
       "\"temperatureValue\":26,\"sensor\":\"normal\",\"alarms\":[],",
       "a cell without alarm"},
      {6, "\"type\":\"Delta\",\"answers\":false,", "a pack that stopped answering"},
      {6, "\"voltage\":\"-\",\"voltageValue\":null,", "no stale voltage"},
      {6, "\"dischargeCurrent\":\"-\",", "no stale current"},
      {6,
       "{\"cell\":2,\"voltage\":\"-\",\"voltageValue\":null,\"temperature\":\"-\","
       "\"temperatureValue\":null,\"sensor\":\"sensor fault\",",
       "its cells read no reading"},
      {4, "\"type\":\"unknown\",", "a device where no pack was identified"},
      {4, "\"string\":\"\",\"cells\":[]}", "has no figures"},
  };
  // Each case looks only in its own device's slice, so a field shown by another pack cannot
  // satisfy it. A failure prints the reason and that slice.
  for (const auto& c : cases) {
    EXPECT_NE(Device(json, c.device).find(c.shows), std::string::npos)
        << c.why << "\ndevice " << c.device << ": " << Device(json, c.device);
  }
  EXPECT_EQ(Device(json, 3).find("{\"cell\":5,"), std::string::npos) << "a 4-cell pack";
  // Device returns an empty string when no object carries the key.
  EXPECT_EQ(Device(json, 9), "") << "an MBI serves devices 1 to 8";
}

using NoModbusInterfaceTest = SmallPlantTest;

// With no interface unit created, the whole output must be exactly an empty JSON list, which fits
// easily in 256 bytes.
TEST_F(NoModbusInterfaceTest, ASiteWithoutOneHasNoPacks) {
  static char buffer[256];
  OutBuffer out(buffer, sizeof buffer);
  WritePacksJson(&out);
  EXPECT_EQ(std::string(out.data(), out.size()), "[]");
}

}  // namespace
