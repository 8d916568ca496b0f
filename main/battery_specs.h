// The battery specification file (/home/admin/conf/batterySpecs.csv): per battery model,
// the constant current per string at which it reaches its cutoff voltage after each of
// seventeen fixed discharge times. The bank run-time estimate reads a string's run time
// at a given current from it.
//
// Line format (doc/battery-specs.md): model, cells per jar, amp-hour rating, expected
// life in years, specified admittance, then up to 17 currents in amperes, one per time
// of kSpecDischargeMinutes (an empty or 0 current is a column not used). Blank lines and
// lines starting with '#' are skipped.
//
// The file is checked whole before it replaces the table in force: one bad line (a
// number that is not one, a value out of range, too many columns or models, a model
// named twice) refuses the file with a message naming the file and the line, and the
// table read before stays in force.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kSpecColumns = 17;
constexpr int kMaxBatterySpecs = 128;
constexpr size_t kBatterySpecsMaxBytes = 40000;
constexpr size_t kBatteryModelBytes = 33;
constexpr const char* kBatterySpecsFile = "/home/admin/conf/batterySpecs.csv";

// Minutes to cutoff of each column.
inline constexpr int32_t kSpecDischargeMinutes[kSpecColumns] = {
    1, 3, 5, 10, 15, 30, 45, 60, 120, 180, 240, 300, 360, 420, 480, 600, 1200};

struct BatterySpecs {
  char cBatteryModel[kBatteryModelBytes];
  uint16_t usCellsPerJar;
  uint16_t usAmpHourRating;
  uint16_t usExpectedLifeYears;
  uint16_t usSpecifiedAdmittance;
  uint16_t usDischargeCurrentToCutoff[kSpecColumns];
  int32_t iRunTimeAtCurrent[kSpecColumns];
  int32_t iAmphoursAtCurrent[kSpecColumns];
};

struct BatterySpecsTable {
  int count;
  BatterySpecs specs[kMaxBatterySpecs];
};

// Why a file was refused: the file's name, the line (0 for the file as a whole) and
// what was wrong, ready to print.
struct BatterySpecsProblem {
  int line;
  char text[160];
};

// Reads `size` bytes of `text` into `out`. 0 when the whole text is good; -1 with the
// first problem described (and `out` in an unspecified state) otherwise.
int ParseBatterySpecs(const char* text, size_t size, const char* fileName, BatterySpecsTable* out,
                      BatterySpecsProblem* problem);

// The row for a string's battery model: the first model of the table that contains
// `model` case-insensitively (a model of at least 2 characters), else null.
const BatterySpecs* FindBatterySpecs(const BatterySpecsTable& table, const char* model);

// Minutes to cutoff at `current` amperes per string, by interpolation between the
// neighbouring columns and linear extrapolation beyond the table. 0 when negative.
int32_t RunTime_GetStringRunTimeFromBatterySpecs(const BatterySpecs& specs, int32_t current);

// The table in force in this process. LoadBatterySpecsFile reads the file when it has
// changed since the last look (or when `force`): 1 when a new table came into force, 0
// when nothing changed, -1 when the file was refused or could not be read (reported
// once per change of the file; the table before stays).
const BatterySpecsTable& BatterySpecsInForce();
int LoadBatterySpecsFile(bool force);
// Forgets the table and the file's identity (tests).
void ResetBatterySpecsForTest();
