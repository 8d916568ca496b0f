// The setup file's text look-ups and its reading into settings: numbers, columns,
// texts, the checks that refuse a whole file and the per-value refusals.
#include "config/setup_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/setup_text.h"

namespace {

struct NumberCase {
  const char* text;
  int decimals;
  int16_t value;
  NumberRead read;
};

// Each row is traced through GetShortValue. "12.5" at 1 place gives 125, and "12.345" at 1 place
// gives 123 because extra places are dropped, not rounded. On kOverflow the row also pins the
// partial value left behind: "327.68" at 2 places gives 68, not 32768. Spaces may sit before and
// after the sign ("  - 7" gives -7), a comma ends the number, and asking for 4 places yields
// kSetupNoValue.
TEST(SetupTextTest, GetShortValue_ReadsFixedPointAsTheTableSays) {
  const NumberCase cases[] = {
      {"12.5", 1, 125, NumberRead::kNumber},
      {"33.0", 3, 0, NumberRead::kOverflow},  // integer part dropped
      {"-2.25", 2, -225, NumberRead::kNumber},
      {"  - 7,8", 0, -7, NumberRead::kNumber},
      {"12.345", 1, 123, NumberRead::kNumber},  // places beyond the asked are dropped
      {"5.", 2, 500, NumberRead::kNumber},
      {"0.05", 3, 50, NumberRead::kNumber},
      {"3276.9", 1, 9, NumberRead::kOverflow},  // would not fit 16 bits
      {"3277.0", 1, 0, NumberRead::kOverflow},
      {"327.67", 2, 32767, NumberRead::kNumber},
      {"327.68", 2, 68, NumberRead::kOverflow},
      {"40000", 0, 0, NumberRead::kOverflow},
      {"32767", 0, 32767, NumberRead::kNumber},
      {"12", 4, kSetupNoValue, NumberRead::kNotNumber},  // 4 places: no value
      {"abc", 0, kSetupNoValue, NumberRead::kNotNumber},
      {"-x", 0, kSetupNoValue, NumberRead::kNotNumber},
      {"", 0, kSetupNoValue, NumberRead::kEmpty},
      {"   ,5", 0, kSetupNoValue, NumberRead::kEmpty},
      {"\r\n", 0, kSetupNoValue, NumberRead::kEmpty},
      {"15\r\n", 0, 15, NumberRead::kNumber},
  };
  for (const NumberCase& c : cases) {
    NumberRead read;
    EXPECT_EQ(c.value, GetShortValue(c.text, c.decimals, &read)) << c.text << " " << c.decimals;
    EXPECT_EQ(c.read, read) << c.text << " " << c.decimals;
  }
  // A null text is accepted and yields kSetupNoValue; the two-argument call shows that the read
  // outcome can be left out.
  EXPECT_EQ(kSetupNoValue, GetShortValue(nullptr, 0));
}

// SkipValues(line, n) returns the text after the n-th comma, but only if that comma is on the same
// line. A lone '\r' also counts as a line end, while a '$' does not. The comma must also be within
// reach of the line start: at offset 99 it is found, at offset 102 it is not.
TEST(SetupTextTest, SkipValues_StaysOnItsLineAndWithinReach) {
  const char* line = "#jars,40,24\r\n#next,1,2";
  EXPECT_STREQ("40,24\r\n#next,1,2", SkipValues(line, 1));
  EXPECT_STREQ("24\r\n#next,1,2", SkipValues(line, 2));
  EXPECT_EQ(nullptr, SkipValues(line, 3));  // never across the line end
  EXPECT_EQ(nullptr, SkipValues("#a,1\r,2", 2));
  EXPECT_STREQ("2", SkipValues("#a,1$,2", 2));  // a '$' in a text is only text
  const std::string far = "#k" + std::string(100, ' ') + ",5";
  EXPECT_EQ(nullptr, SkipValues(far.c_str(), 1));
  const std::string near = "#k" + std::string(97, ' ') + ",5";
  EXPECT_STREQ("5", SkipValues(near.c_str(), 1));
}

// NextSetupLine returns nullptr when no line end follows, so a final line without "\r\n" or "\n"
// has no successor.
TEST(SetupTextTest, NextSetupLine_TakesBothLineEnds) {
  const char* text = "a,1\r\nb,2\nc,3";
  EXPECT_STREQ("b,2\nc,3", NextSetupLine(text));
  EXPECT_STREQ("c,3", NextSetupLine(NextSetupLine(text)));
  EXPECT_EQ(nullptr, NextSetupLine("c,3"));  // the last line has no line end
}

// ExtractString keeps commas inside quotes and stops an unclosed quote at the line end. It returns
// the number of characters copied, capped both at kSetupTextMax and at the output size minus one
// for the terminator: a 4-byte buffer gets "abc" and 3.
TEST(SetupTextTest, ExtractString_QuotedOrToTheComma) {
  char out[kSetupTextMax + 1];
  ExtractString("\"Bench, rack 2\",x", out, sizeof(out));
  EXPECT_STREQ("Bench, rack 2", out);
  ExtractString("North,South", out, sizeof(out));
  EXPECT_STREQ("North", out);
  ExtractString("\"open quote\r\nnext line", out, sizeof(out));
  EXPECT_STREQ("open quote", out);
  const std::string longName(50, 'n');
  EXPECT_EQ(kSetupTextMax, ExtractString(longName.c_str(), out, sizeof(out)));
  char small[4];
  EXPECT_EQ(3, ExtractString("abcdef", small, sizeof(small)));
  EXPECT_STREQ("abc", small);
}

// A small valid file: the marker, a few controller keys, both strings, one block.
std::string ValidFile() {
  return "Setup,\r\n"
         "Initial Cell Admittance,\r\n"
         "#sn,North Site\r\n"
         "#sl,\"Hall 4, rack 2\"\r\n"
         "#si,,,,,,,,,30\r\n"
         "#vst,,,,,,,,,3\r\n"
         "#csmaj,,,,,,,,,2\r\n"
         "$ strings\r\n"
         "#n1,UPS\r\n"
         "#jars,40,24\r\n"
         "#volt,2,1\r\n"
         "#jss,20,12\r\n"
         "#sss,2,2\r\n"
         "#add,5.5,2.0,1.5\r\n"
         "#SV,String voltage\r\n"  // line 15
         "HIHI,580.0,57.6,,,,,,,,290.0\r\n"
         "HI,560.0,56.4\r\n"
         "LO,500.0,50.4\r\n"
         "LOLO,480.0,48.0\r\n"
         "DB,2.0,0.5\r\n"
         "E,15,12,,,,,,,,8\r\n"
         "#SDA,2,3,,,,,,,,3\r\n"
         "#JV,Jar voltage\r\n"  // line 23
         "HIHI,15.00,2.50\r\n"
         "HI,14.40,2.40\r\n"
         "LO,12.80,2.10\r\n"
         "LOLO,12.00,2.00\r\n"
         "DB,0.10,0.02\r\n"
         "E,15,15\r\n"
         "#JEW,3,3\r\n"
         "#JEL,2,2\r\n";
}

// Bundles one parse's output so that each test can inspect settings, report and return value
// together.
struct Parsed {
  SetupSettings settings;
  SetupReport report;
  int result;
};

// The size is passed separately, so a NUL planted inside the string is still seen by
// ParseSetupFile. c_str() supplies the terminating '\0' that ParseSetupFile requires at
// text[length].
Parsed Parse(const std::string& text) {
  Parsed p;
  p.result = ParseSetupFile(text.c_str(), text.size(), &p.settings, &p.report);
  return p;
}

TEST(SetupFileTest, ValidFile_FillsEverySettingFromItsColumn) {
  const Parsed p = Parse(ValidFile());
  ASSERT_EQ(0, p.result);
  EXPECT_EQ(0, p.report.count) << p.report.problems[0].text;
  const SetupControllerSettings& c = p.settings.controller;
  EXPECT_STREQ("North Site", c.alias.text);
  EXPECT_STREQ("Hall 4, rack 2", c.location.text);
  EXPECT_EQ(30, c.measurementInterval.value);
  EXPECT_EQ(3, c.virtualStringMode.value);
  EXPECT_EQ(2, c.statusMajor.value);
  EXPECT_FALSE(c.statusDischarge.Given());
  const SetupStringSettings& s1 = p.settings.strings[0];
  const SetupStringSettings& s2 = p.settings.strings[1];
  EXPECT_STREQ("UPS", s1.name.text);
  EXPECT_FALSE(s2.name.given);
  EXPECT_EQ(40, s1.jars.value);
  EXPECT_EQ(24, s2.jars.value);
  EXPECT_EQ(10, s1.jars.line);
  EXPECT_EQ(55, s1.dischargeThreshold.value);
  EXPECT_EQ(5800, s1.limits[kStringVoltageLimits].slot[kLimitHihi].value);
  EXPECT_EQ(16, s1.limits[kStringVoltageLimits].slot[kLimitHihi].line);
  EXPECT_EQ(504, s2.limits[kStringVoltageLimits].slot[kLimitLo].value);
  EXPECT_EQ(12, s2.limits[kStringVoltageLimits].slot[kLimitEnable].value);
  EXPECT_EQ(3, s2.discrete[kStringDischargeEnable].value);
  // The file has no delta block, so every slot of that block stays unset.
  EXPECT_FALSE(s1.limits[kStringDeltaLimits].AnyGiven());
  const SetupJarSettings& j2 = p.settings.jars[1];
  EXPECT_EQ(250, j2.limits[kJarVoltageLimits].slot[kLimitHihi].value);
  EXPECT_EQ(2, j2.limits[kJarVoltageLimits].slot[kLimitDeadband].value);
  EXPECT_EQ(3, j2.electrolyteWarning.value);
  EXPECT_EQ(2, j2.electrolyteLow.value);
  const SetupSplitSettings& split1 = p.settings.splits[0];
  EXPECT_EQ(20, split1.jarsPerSubstring.value);
  EXPECT_EQ(2, split1.substrings.value);
  EXPECT_EQ(15, split1.dischargeThreshold.value);                               // column 3
  EXPECT_EQ(2900, split1.limits[kStringVoltageLimits].slot[kLimitHihi].value);  // column 10
  EXPECT_EQ(8, split1.limits[kStringVoltageLimits].slot[kLimitEnable].value);
  EXPECT_EQ(3, split1.discrete[kStringDischargeEnable].value);
  // The file fills no split column for string 2, so its blocks stay unset.
  EXPECT_FALSE(p.settings.splits[1].limits[kStringVoltageLimits].AnyGiven());
}

// Replaces the first occurrence of `from` in the valid file.
std::string ValidWith(const std::string& from, const std::string& to) {
  // The EXPECT_NE catches a `from` that is not in the file; otherwise the test would silently run
  // on the unchanged valid file.
  std::string text = ValidFile();
  const size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct RefusedFileCase {
  const char* what;
  std::string text;
  std::string key;
  int line;
};

TEST(SetupFileTest, BrokenFiles_AreRefusedWholeNamingKeyAndLine) {
  std::string binary = ValidFile();
  // The NUL stays inside the std::string because Parse passes the full size.
  binary[binary.find("#jars")] = '\0';
  const RefusedFileCase cases[] = {
      {"empty", "", "", 0},
      {"a NUL byte", binary, "", 10},
      {"a control byte", ValidWith("#volt", "#vo\x01t"), "", 11},
      {"a line over the limit", ValidWith("#n1,UPS", "#n1,UPS" + std::string(1100, 'x')), "", 9},
      {"no final line end", ValidFile().substr(0, ValidFile().size() - 2), "", 31},
      {"no marker", ValidWith("Initial Cell Admittance", "Initial Cell"), "", 0},
      {"the marker after the first '$'",
       ValidWith("Initial Cell Admittance,\r\n", "$\r\nInitial Cell Admittance,\r\n"), "", 0},
      {"a limit block cut short", ValidFile().substr(0, ValidFile().find("LOLO,12.00")), "#JV,",
       23},
      {"over-long", ValidFile() + std::string(kSetupFileMaxBytes, ' ') + "\n", "", 0},
  };
  // Only the first problem is checked, since a refused file must put the refusal first.
  for (const RefusedFileCase& c : cases) {
    const Parsed p = Parse(c.text);
    EXPECT_EQ(-1, p.result) << c.what;
    EXPECT_TRUE(p.report.refused) << c.what;
    ASSERT_GE(p.report.count, 1) << c.what;
    const SetupProblem& problem = p.report.problems[0];
    EXPECT_EQ(SetupProblemKind::kFileRefused, problem.kind) << c.what;
    EXPECT_EQ(c.key, problem.key) << c.what;
    EXPECT_EQ(c.line, problem.line) << c.what << ": " << problem.text;
  }
}

// `message` only has to appear somewhere inside the report text, not match it exactly.
struct RefusedValueCase {
  const char* what;
  std::string from, to;
  std::string key;
  int line;
  std::string message;  // part of the text
};

// Worked cases: "400.00" at 2 places is 40000, beyond 16 bits. "-3276.0" is -32760, below
// kSetupLimitMin, and the report prints the range with the block's decimals. "10.01" is 1001,
// above kSetupDeadbandMax. Each refusal leaves the result at 0, because only that one value is
// dropped.
TEST(SetupFileTest, ValuesOutOfRange_AreRefusedAloneNamingKeyAndLine) {
  const RefusedValueCase cases[] = {
      {"41 jars", "#jars,40,24", "#jars,41,24", "#jars", 10, "outside 0..40"},
      {"a jar HIHI too large for 2 places", "HIHI,15.00", "HIHI,400.00", "#JV,", 24,
       "too large for 2 decimal place(s)"},
      {"a string HI below the range", "HI,560.0", "HI,-3276.0", "#SV,", 17,
       "outside -3200.0..3200.0"},
      {"a deadband above 1000", "DB,0.10", "DB,10.01", "#JV,", 28, "deadband '10.01'"},
      {"an enable mask of 16", "E,15,15", "E,16,15", "#JV,", 29, "enable '16' is outside 0..15"},
      {"a discrete enable of 4", "#SDA,2,3", "#SDA,4,3", "#SDA", 22, "outside 1..3"},
      {"a voltage class of 3", "#volt,2,1", "#volt,3,1", "#volt", 11, "outside 1..2"},
      {"7 substrings", "#sss,2,2", "#sss,7,2", "#sss", 13, "outside 0..6"},
      {"text for a number", "#jars,40,24", "#jars,4O,24", "#jars", 10, "'4O' is not a number"},
  };
  for (const RefusedValueCase& c : cases) {
    const Parsed p = Parse(ValidWith(c.from, c.to));
    EXPECT_EQ(0, p.result) << c.what;
    ASSERT_EQ(1, p.report.count) << c.what;
    const SetupProblem& problem = p.report.problems[0];
    EXPECT_EQ(SetupProblemKind::kValueRefused, problem.kind) << c.what;
    EXPECT_EQ(c.key, problem.key) << c.what;
    EXPECT_EQ(c.line, problem.line) << c.what;
    EXPECT_NE(std::string::npos, std::string(problem.text).find(c.message))
        << c.what << ": " << problem.text;
  }
  // The neighbours of a refused value are kept.
  const Parsed p = Parse(ValidWith("HIHI,15.00", "HIHI,400.00"));
  const SetupLimits& jarVolts = p.settings.jars[0].limits[kJarVoltageLimits];
  EXPECT_FALSE(jarVolts.slot[kLimitHihi].Given());
  EXPECT_EQ(1440, jarVolts.slot[kLimitHi].value);
  EXPECT_EQ(250, p.settings.jars[1].limits[kJarVoltageLimits].slot[kLimitHihi].value);
  // "4O" is refused; the "4" of "4O" is not taken for a count.
  const Parsed typo = Parse(ValidWith("#jars,40,24", "#jars,4O,24"));
  EXPECT_FALSE(typo.settings.strings[0].jars.Given());
}

// The column picks the group. In "#cmgjtr,5,1" group 1's 5 is the one refusal, while group 2 still
// gets 1. "#CMT" columns 1 to 3 fill the ambient, probe and delta blocks. Its "Deadband" and
// "Enable" lines are accepted in place of "DB" and "E". "#trmdt,25.5" is read with one decimal,
// giving 255.
TEST(SetupFileTest, ThermalKeys_AreReadByColumn_BadValuesRefused) {
  const Parsed p = Parse(ValidFile() +
                         "#cmge,1,2\r\n#cmgjtr,5,1\r\n#CMSSA,2,3,3,2\r\n#trmdt,25.5\r\n"
                         "#CMT,Thermal limits\r\nHIHI,50.0,65.0,5.0\r\nHI,45.0,55.0,3.0\r\n"
                         "LO,0,0,0\r\nLOLO,0,0,0\r\nDeadband,1.0,1.0,0.2\r\nEnable,8,8,8\r\n");
  ASSERT_EQ(0, p.result);
  ASSERT_EQ(1, p.report.count);
  EXPECT_EQ(SetupProblemKind::kValueRefused, p.report.problems[0].kind);  // module 5
  EXPECT_STREQ("#cmgjtr", p.report.problems[0].key);
  const SetupThermalSettings& t = p.settings.thermal;
  EXPECT_EQ(1, t.group[0][kThermalGroupEnable].value);
  EXPECT_EQ(2, t.group[1][kThermalGroupEnable].value);
  EXPECT_FALSE(t.group[0][kThermalProbeRim].Given());
  EXPECT_EQ(1, t.group[1][kThermalProbeRim].value);
  EXPECT_EQ(255, t.common[kThermalTrTemperature].value) << "one decimal";
  EXPECT_EQ(3, t.statusEnable[2].value);
  EXPECT_EQ(500, t.limits[kThermalAmbientLimits].slot[kLimitHihi].value);
  EXPECT_EQ(650, t.limits[kThermalProbeLimits].slot[kLimitHihi].value);
  EXPECT_EQ(50, t.limits[kThermalDeltaLimits].slot[kLimitHihi].value);
  EXPECT_TRUE(t.AnyGiven());
  EXPECT_FALSE(Parse(ValidFile()).settings.thermal.AnyGiven());
}

// Add keeps the first kSetupMaxProblems entries and only counts the rest in `dropped`; value
// refusals never set `refused`. In the parse, just the first "#cmge" line is read, giving one
// refusal for the 7. The other 68 repeats are skipped, making 69 problems: 64 are kept and 5
// dropped.
TEST(SetupFileTest, ManyProblems_AreCountedBeyondTheReport) {
  std::string text = ValidFile();
  for (int i = 0; i < kSetupMaxProblems + 5; ++i) {
    text += "#cmge,7,2\r\n";  // the first is read (7 refused), the others skipped
  }
  SetupReport report;
  for (int i = 0; i < kSetupMaxProblems + 5; ++i) {
    report.Add(SetupProblemKind::kValueRefused, "#k", i, "problem %d", i);
  }
  EXPECT_EQ(kSetupMaxProblems, report.count);
  EXPECT_EQ(5, report.dropped);
  EXPECT_FALSE(report.refused);
  const Parsed p = Parse(text);
  EXPECT_EQ(kSetupMaxProblems, p.report.count);
  EXPECT_EQ(5, p.report.dropped);  // 1 refusal and 68 skipped lines
  int refused = 0;
  for (int i = 0; i < p.report.count; ++i) {
    refused += p.report.problems[i].kind == SetupProblemKind::kValueRefused ? 1 : 0;
  }
  EXPECT_EQ(1, refused);
}

}  // namespace

namespace {

// Key lines are the start of a line: a key mentioned in a text, or a '$' in a text of
// the first section, changes nothing; every key line not read is reported.
TEST(SetupFileTest, KeysAreLineStarts_TextInsideALineNeitherEndsTheSectionNorIsAKey) {
  const std::string text =
      "Setup,\r\n"
      "Initial Cell Admittance,\r\n"
      "#sl,\"Cost centre $12, hall 4\"\r\n"  // line 3
      "#vst,,,,,,,,,3\r\n"
      "#snmp,,,,,,,,,1\r\n"
      "#dnp3,,,,,,,,,1\r\n"
      "$ strings\r\n"  // line 7
      "#SDA,2,2, see #jars and #SV, for the counts\r\n"
      "Description: #jars,2,2 is the jar count\r\n"
      "#jars,40,24\r\n"        // line 10
      "#jars,3,3\r\n"          // line 11: repeated
      "#jarz,1,1\r\n"          // line 12: unknown
      "#csmaj,,,,,,,,,2\r\n";  // line 13: first section only
  const Parsed p = Parse(text);
  ASSERT_EQ(0, p.result);
  EXPECT_EQ(3, p.settings.controller.virtualStringMode.value);
  EXPECT_EQ(1, p.settings.controller.services[0].value);  // #snmp
  EXPECT_EQ(1, p.settings.controller.services[6].value);  // #dnp3
  EXPECT_STREQ("Cost centre $12, hall 4", p.settings.controller.location.text);
  EXPECT_EQ(40, p.settings.strings[0].jars.value);
  EXPECT_EQ(24, p.settings.strings[1].jars.value);
  EXPECT_EQ(10, p.settings.strings[0].jars.line);
  EXPECT_FALSE(p.settings.controller.statusMajor.Given());

  // Each skipped line is searched for across the whole report, so the test does not depend on the
  // report's order.
  const struct {
    const char* key;
    int line;
  } skipped[] = {{"#jars", 11}, {"#jarz", 12}, {"#csmaj", 13}};
  for (const auto& s : skipped) {
    bool found = false;
    for (int i = 0; i < p.report.count; ++i) {
      const SetupProblem& problem = p.report.problems[i];
      found = found || (problem.kind == SetupProblemKind::kSkipped &&
                        std::strcmp(problem.key, s.key) == 0 && problem.line == s.line);
    }
    EXPECT_TRUE(found) << s.key << " line " << s.line;
  }
}

// The sample setups must parse with no skipped line; value refusals and not-applied notes are
// allowed. SITE_SOURCE_DIR comes from the build. The files are opened with "rb" so that their
// "\r\n" line ends reach the parser unchanged.
TEST(SetupFileTest, Samples_HaveNoLineThatIsSkipped) {
  for (const char* name : {"default.csv", "split.csv", "thermal.csv"}) {
    std::string path = std::string(SITE_SOURCE_DIR) + "/sim/setups/" + name;
    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, in) << path;
    std::string text;
    char block[4096];
    // Reads 4096-byte blocks until fread returns 0 at end of file or on error.
    for (size_t n; (n = std::fread(block, 1, sizeof(block), in)) > 0;) text.append(block, n);
    std::fclose(in);
    const Parsed p = Parse(text);
    EXPECT_EQ(0, p.result) << name;
    for (int i = 0; i < p.report.count; ++i) {
      EXPECT_NE(SetupProblemKind::kSkipped, p.report.problems[i].kind)
          << name << " " << p.report.problems[i].key << " line " << p.report.problems[i].line;
    }
  }
}

}  // namespace
