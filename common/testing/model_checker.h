// Cross-checks of the battery model for tests: every index row, object record and
// property record must agree with the others.
#pragma once

#include <string>
#include <vector>

namespace site_testing {

// The disagreements found in the model as it stands, one line each; empty when the
// model is consistent.
std::vector<std::string> CheckModel();

}  // namespace site_testing
