// The admittance conversion and its percent change as tables of named cases: the
// corrections, the rounding and every raw value that must not become an admittance.
#include "cellpoll/admittance.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/records/sentinels.h"

namespace {

// Sets jar type, constant K, voltage count V and admittance count A; every other field stays
// zero-initialized.
AdmittanceReply Reply(int jarType, uint16_t k, uint16_t v, uint16_t a) {
  AdmittanceReply reply{};
  reply.jarType = static_cast<uint8_t>(jarType);
  reply.measurementConstant = k;
  reply.batteryVoltageCount = v;
  reply.admittanceCount = a;
  return reply;
}

// Each corrections row reads {contact, spurious resistance in µΩ, 2 V offset, 12 V offset,
// baseline}, in the order of AdmitCorrections.
TEST(ConvertAdmittanceReplyTest, CorrectionsRoundingAndImpossibleCounts) {
  struct Case {
    const char* name;
    AdmittanceReply reply;
    AdmitCorrections corrections;
    AdmitOutcome outcome;
    uint16_t errorCode;
    int32_t calibrated;
    int32_t cell;
  };
  // Worked numbers: 250 x 1000 / (100 - 17) = 3012, and 5 x 3 / 10 = 1.5 rounds up to 2. 1000 S is
  // 1000 µΩ, and adding 250 µΩ gives 1250 µΩ, or 800 S. A 6000 baseline is 1000 per cell, so 2100
  // exceeds twice that and 2000 does not. 19 - 17 = 2 is below 3, and 0xFFF0 read as -16 gives
  // 8019 and 7984.
  const Case cases[] = {
      {"2 V cell with the default contact", Reply(2, 250, 1000, 100), {17, 0, 0, 0, 0},
       AdmitOutcome::kStored, 0, 3012, 3012},
      {"2 V cell with the 2 V offset", Reply(2, 250, 1000, 100), {17, 0, 10, 0, 0},
       AdmitOutcome::kStored, 0, 3012, 3022},
      {"12 V jar: six cells and the 12 V offset", Reply(12, 250, 1000, 166), {0, 0, 0, 4, 0},
       AdmitOutcome::kStored, 0, 1506, 6 * (1506 + 4)},
      {"6 V jar: three cells", Reply(6, 1000, 100, 100), {0, 0, 0, 0, 0}, AdmitOutcome::kStored,
       0, 1000, 3000},
      {"16 V jar: eight cells", Reply(16, 1000, 100, 100), {0, 0, 0, 0, 0},
       AdmitOutcome::kStored, 0, 1000, 8000},
      {"half a siemens rounds up", Reply(1, 5, 3, 10), {0, 0, 0, 0, 0}, AdmitOutcome::kStored, 0,
       2, 2},
      {"spurious resistance is added in series", Reply(1, 1000, 100, 100), {0, 250, 0, 0, 0},
       AdmitOutcome::kStored, 0, 800, 800},
      {"12 V reading over twice the per-cell baseline is discarded", Reply(12, 2100, 100, 100),
       {0, 0, 0, 0, 6000}, AdmitOutcome::kDiscarded, 0, 2100, 0},
      {"12 V reading at twice the per-cell baseline is kept", Reply(12, 2000, 100, 100),
       {0, 0, 0, 0, 6000}, AdmitOutcome::kStored, 0, 2000, 12000},
      {"count two above the contact", Reply(2, 250, 1000, 19), {17, 0, 0, 0, 0},
       AdmitOutcome::kTooClose, 19 + 8000, 0, 0},
      {"negative count", Reply(2, 250, 1000, 0xFFF0), {17, 0, 0, 0, 0}, AdmitOutcome::kTooClose,
       8000 - 16, 0, 0},
      {"zero count", Reply(12, 250, 1000, 0), {0, 0, 0, 0, 0}, AdmitOutcome::kTooClose, 8000, 0, 0},
      {"sensor error code", Reply(12, 250, 1000, 0x1800), {0, 0, 0, 0, 0},
       AdmitOutcome::kSensorCode, 0x1800, 0, 0},
      {"zero constant", Reply(12, 0, 1000, 166), {0, 0, 0, 0, 0}, AdmitOutcome::kOutOfRange,
       0x8000, 0, 0},
      {"zero voltage count", Reply(12, 250, 0, 166), {0, 0, 0, 0, 0}, AdmitOutcome::kOutOfRange,
       0x8000, 0, 0},
      {"saturated constant", Reply(12, 0xFFFF, 1000, 166), {0, 0, 0, 0, 0},
       AdmitOutcome::kOutOfRange, 0x8000, 0, 0},
      {"saturated voltage count", Reply(2, 250, 0xFFFF, 100), {17, 0, 0, 0, 0},
       AdmitOutcome::kOutOfRange, 0x8000, 0, 0},
      {"result above 32767", Reply(1, 60000, 60000, 3), {0, 0, 0, 0, 0},
       AdmitOutcome::kOutOfRange, 0x8000, 0, 0},
      {"calibration cancelling the jar's resistance", Reply(1, 1000, 100, 100),
       {0, -1000, 0, 0, 0}, AdmitOutcome::kOutOfRange, 0x8000, 0, 0},
      {"12 V cell result above 32767 after six cells", Reply(12, 6000, 1000, 100),
       {0, 0, 0, 0, 0}, AdmitOutcome::kOutOfRange, 0x8000, 60000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdmitConversion result = ConvertAdmittanceReply(c.reply, c.corrections);
    EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(c.outcome));
    EXPECT_EQ(result.errorCode, c.errorCode);
    // calibrated is checked only for outcomes that computed one, and cell only for kStored. Those
    // columns are not checked on the error rows.
    if (c.outcome == AdmitOutcome::kStored || c.outcome == AdmitOutcome::kDiscarded) {
      EXPECT_EQ(result.calibrated, c.calibrated);
    }
    if (c.outcome == AdmitOutcome::kStored) {
      EXPECT_EQ(result.cell, c.cell);
    }
  }
}

TEST(AdmittancePercentChangeTest, AgainstTheBaselineOrNothing) {
  struct Case {
    const char* name;
    uint16_t cell, baseline, errorCode;
    int16_t expected;
  };
  // 2969/3000 is -1.03 percent and 3029/3000 is +0.97, truncating to -1 and 0. 32000 against a
  // baseline of 1 is far beyond int16 and must clamp to 32767. Any nonzero error code, here 8019
  // from a too-close count, forces 0.
  const Case cases[] = {
      {"seventy percent of the baseline", 2100, 3000, 0, -30},
      {"above the baseline", 3300, 3000, 0, 10},
      {"truncated toward zero below", 2969, 3000, 0, -1},
      {"truncated toward zero above", 3029, 3000, 0, 0},
      {"no baseline yet", 2100, 0, 0, 0},
      {"baseline holding the no-value number", 2100, kNoReading, 0, 0},
      {"no reading", kNoReading, 3000, 0, 0},
      {"zero reading", 0, 3000, 0, 0},
      {"last measurement failed", 2100, 3000, 8019, 0},
      {"large rise saturates", 32000, 1, 0, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AdmittancePercentChange(c.cell, c.baseline, c.errorCode), c.expected);
  }
}

TEST(SpuriousResistanceForTest, MakesTheReplyReadTheReferencePerCell) {
  int32_t spurious = 0;
  // 1000 S whole jar of 6 cells, 500 S per cell entered: 6 x 2000 - 1000 µΩ.
  ASSERT_TRUE(SpuriousResistanceFor(Reply(12, 1000, 100, 100), 0, 6, 500, &spurious));
  EXPECT_EQ(spurious, 11000);
  // A zero admittance count, a zero constant and a zero reference each leave nothing to divide, so
  // each call must return false.
  EXPECT_FALSE(SpuriousResistanceFor(Reply(12, 1000, 100, 0), 0, 6, 500, &spurious));
  EXPECT_FALSE(SpuriousResistanceFor(Reply(12, 0, 100, 100), 0, 6, 500, &spurious));
  EXPECT_FALSE(SpuriousResistanceFor(Reply(12, 1000, 100, 100), 0, 6, 0, &spurious));
}

TEST(ContactAdmittanceTest, EnvironmentWithPortOverride) {
  // Both variables are cleared first so values set outside the test cannot hide the defaults: 17
  // for a type 2 jar, and 0 for types 12 and 1.
  unsetenv("ZUL_LEADACID_1_CELL_CONTACT_ADMITTANCE");
  unsetenv("ZUL_LEADACID_1_CELL_CONTACT_ADMITTANCE_PORT2");
  EXPECT_EQ(ContactAdmittanceFor(2, 1), 17);
  EXPECT_EQ(ContactAdmittanceFor(12, 1), 0);
  EXPECT_EQ(ContactAdmittanceFor(1, 1), 0);
  setenv("ZUL_LEADACID_1_CELL_CONTACT_ADMITTANCE", "21", 1);
  // Port 1 reads the shared variable, while port 2 reads its own _PORT2 variable, which wins over
  // the shared one.
  setenv("ZUL_LEADACID_1_CELL_CONTACT_ADMITTANCE_PORT2", "30", 1);
  EXPECT_EQ(ContactAdmittanceFor(2, 1), 21);
  EXPECT_EQ(ContactAdmittanceFor(2, 2), 30);
  setenv("ZUL_LEADACID_1_CELL_CONTACT_ADMITTANCE", "many", 1);
  EXPECT_EQ(ContactAdmittanceFor(2, 1), 0);  // set but not a number: atoi's 0
  // Cleared again so later tests in the same process see the defaults.
  unsetenv("ZUL_LEADACID_1_CELL_CONTACT_ADMITTANCE");
  unsetenv("ZUL_LEADACID_1_CELL_CONTACT_ADMITTANCE_PORT2");
}

}  // namespace
