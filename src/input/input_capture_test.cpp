#include "input/input_capture.h"

#include <gtest/gtest.h>

namespace orvo::input {
namespace {
TEST(InputCapture, Placeholder) { SUCCEED(); }
}  // namespace
}  // namespace orvo::input
