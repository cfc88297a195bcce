#pragma once
#include "support/temp_dir.h"

namespace app_test {
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;
}  // namespace app_test
