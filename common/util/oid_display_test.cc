/*
 * Checks each formatter's text, the bound on a corrupt length, truncation into a small buffer and
 * the message printed for null arguments.
 */
#include "common/util/oid_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(OidDisplay, FormsOfEachHelper) {
  char text[kOidTextSize];
  const OID oid = MakeOid({1, 3, 6, 1, 4, 1, 61937});
  EXPECT_STREQ(FormatOid(text, sizeof text, oid), "7-1.3.6.1.4.1.61937");
  EXPECT_STREQ(FormatOid(text, sizeof text, OID{}), "0-");

  const uint16_t components[] = {1, 3, 6, 0, 9};
  testing::internal::CaptureStdout();
  OIDDisplay(components);
  OIDdisplay(components, 5);
  const uint32_t wide[] = {1, 4294967295u};
  OIDIntDisplay(wide, 2);
  // No helper prints a line ending, so the outputs run together: "1.3.6", then "1.3.6.0.9", then
  // "1.4294967295".
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.3.61.3.6.0.91.4294967295");
}

TEST(OidDisplay, CorruptLengthIsBoundedAndSmallBuffersStayTerminated) {
  OID corrupt{};
  corrupt.usOIDLength = 500;
  for (uint16_t& c : corrupt.usOIDValue) c = 65535;
  char text[kOidTextSize];
  const std::string shown = FormatOid(text, sizeof text, corrupt);
  EXPECT_EQ(shown.rfind("32-65535.", 0), 0u);
  // "32-" is 3 characters, followed by 32 five-digit components and 31 dots: 3 + 191 = 194.
  EXPECT_EQ(shown.size(), 3 + 32 * 6 - 1);

  char small[8];
  std::memset(small, '#', sizeof small);
  // Size 6 leaves 3 bytes after "32-", so "65535" is cut to "65" plus a terminator, and small[6]
  // stays '#'.
  FormatOid(small, 6, corrupt);
  EXPECT_STREQ(small, "32-65");
  EXPECT_EQ(small[6], '#');
}

TEST(OidDisplay, AbsentArgumentsPrintTheBadPointerLine) {
  testing::internal::CaptureStdout();
  DisplayOid(nullptr);
  OIDDisplay(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "DisplayOid() ERROR - Bad PointerOIDDisplay() ERROR - Bad Pointer");
}

}  // namespace
