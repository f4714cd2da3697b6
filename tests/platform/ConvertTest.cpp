/*
 * Pins the number conversions to exact results: the two parsers either take the whole text or
 * throw EConvertError, and the formatter's output is compared as text.
 */
#include <gtest/gtest.h>

#include "platform/Convert.h"

using platform::EConvertError;

TEST(Convert, StrToIntAcceptsOnlySigned32BitDecimals) {
  EXPECT_EQ(platform::StrToInt("44100"), 44100);
  EXPECT_EQ(platform::StrToInt("-44100"), -44100);
  EXPECT_EQ(platform::StrToInt("+7"), 7);
  EXPECT_EQ(platform::StrToInt("2147483647"), 2147483647);
  EXPECT_EQ(platform::StrToInt("-2147483648"), INT32_MIN);
  // 2147483648 is one past the largest int and the row of nines does not fit even in 64 bits:
  // overflow has to throw, not wrap or clamp.
  for (const char* bad : {"", "-", "44100.0", "100.5", "1e3", " 1", "1 ", "abc", "2147483648",
                          "99999999999999999999", "直接入力"})
    EXPECT_THROW(platform::StrToInt(bad), EConvertError) << bad;
}

TEST(Convert, StrToFloatAcceptsDecimalsWithExponent) {
  EXPECT_DOUBLE_EQ(platform::StrToFloat("0.9"), 0.9);
  EXPECT_DOUBLE_EQ(platform::StrToFloat("-20"), -20);
  EXPECT_DOUBLE_EQ(platform::StrToFloat(".5"), 0.5);
  EXPECT_DOUBLE_EQ(platform::StrToFloat("5."), 5);
  EXPECT_DOUBLE_EQ(platform::StrToFloat("1.5e-3"), 0.0015);
  for (const char* bad : {"", ".", "e3", "1e", "abc", "inf", "nan", "0x10", "1,5", " 1"})
    EXPECT_THROW(platform::StrToFloat(bad), EConvertError) << bad;
}

TEST(Convert, FloatToStrUsesFifteenSignificantDigits) {
  EXPECT_EQ(platform::FloatToStr(1.0), "1");
  EXPECT_EQ(platform::FloatToStr(0.1), "0.1");
  EXPECT_EQ(platform::FloatToStr(static_cast<float>(48000.0 / 44100.0 * 0 + 44100.0 / 48000.0)),
            "0.918749988079071");
  // The expected text has fourteen digits, not fifteen, because a trailing zero is dropped.
  EXPECT_EQ(platform::FloatToStr((1.0 - static_cast<double>(0.1f)) *
                                 static_cast<double>(static_cast<float>(44100.0 / 48000.0))),
            "0.82687498790212");
  EXPECT_EQ(platform::FloatToStr(10.06126), "10.06126");
  EXPECT_EQ(platform::FloatToStr(-0.25), "-0.25");
  // The exponent is written with a capital E, unlike the lower-case one that printf's %g gives.
  EXPECT_EQ(platform::FloatToStr(1.5e-10), "1.5E-10");
}
