/*
 * Creates or refreshes a battery bank row. It adds the bank number to the bank index and fills
 * first-time defaults only while the record lacks its ready marker. It also clears a discharge
 * start that lies in the future, and publishes the bank's remaining-runtime analog property under
 * an OID that ends in the bank number.
 */
#include "common/model/banks.h"

#include <cstddef>
#include <cstdio>

#include "common/db/index_table.h"
#include "common/db/shared_memory.h"
#include "common/property/properties.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"

namespace {

OID BankRuntimeOid(int bank) {
  return MakeOid({1, 3, 6, 1, 4, 1, 61937, 1, 1, 1, 4, 19, 1, 11, static_cast<uint16_t>(bank)});
}

}  // namespace

int CreateBank(int bank) {
  // Refuses numbers outside 1..kMaxBanks and a bank index with no free row.
  if (bank < 1 || bank > kMaxBanks || CheckMaximumRows(ptrZulBatBankIndex) == kNoRow) {
    return kNoRow;
  }
  const int16_t index[1] = {static_cast<int16_t>(bank)};
  const uint16_t row = EntityAdd(ptrZulBatBankIndex, index, active);
  ZulBatBankDefinations* record = RecordAt(ptrZulBatBankObjects, row, kMaxBanks);
  if (record == nullptr) return kNoRow;
  // A discharge start later than the current time is cleared, even on a bank that is already
  // initialized.
  if (record->uiZulBatBankDischargeStartTime > get_sec()) {
    record->uiZulBatBankDischargeStartTime = 0;
  }
  if (record->usZulBatBankInitialized != kBankReady) {
    record->ucZulBatBankQualityFactor = 100;
    record->usZulBatBankEstimatedLoad = 50;
    record->uiZulBatBankDischargeStartTime = 0;
    record->usZulBatBankVoltage = 0;
    record->usZulBatBankPreviousVoltage = 0;
    record->uiZulBatBankPreviousVoltageTime = static_cast<uint32_t>(GetUTCseconds());
    record->iZulBatBankVoltageSlope = 0;
    ++record->usZulBatBankUpdateRequired;
    record->usZulBatBankInitialized = kBankReady;
    std::printf("%s bank %d initialized\r\n", "CreateBank()", bank);
  }
  // The offset passed is row * sizeof(record) plus the field's offset within one record, which is
  // the field's byte position from the start of the bank table.
  const OID oid = BankRuntimeOid(bank);
  // Minutes left; published without enabled limits, as every analog property starts.
  AnalogPropertyInit(
      &oid,
      SegmentAttached(ptrZulBatBankRemainingRuntimeAP) ? ptrZulBatBankRemainingRuntimeAP : nullptr,
      1114916, row,
      static_cast<int32_t>(row * sizeof(ZulBatBankDefinations) +
                           offsetof(ZulBatBankDefinations, usZulBatBankRemainingRuntime)),
      rk_bank, disableAnalog, 0, 15, 32000, 32000, 1, "Remaining Runtime");
  return row;
}
