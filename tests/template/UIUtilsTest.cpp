// UI helpers: the countdown texts as a table.
#include <gtest/gtest.h>

#include "template/UIUtils.h"

namespace {
struct CountDownCase {
    float time;
    const char* text;
};
const CountDownCase kCountDown[] = {
    {0.0f, ""},          {0.5f, ""},          {5.7f, "05"},        {9.99f, "09"},      {10.0f, "10"},
    {42.3f, "42"},       {59.99f, "59"},      {60.0f, "1 : 00"},   {75.9f, "1 : 15"},  {125.0f, "2 : 05"},
    {3600.0f, "60 : 00"}, {3661.0f, "61 : 01"},
};
}  // namespace

TEST(UIUtils, GetCountDownText) {
    for (const CountDownCase& c : kCountDown) EXPECT_EQ(UIUtils::GetCountDownText(c.time), c.text) << "time " << c.time;
}
