// Decimal text to double: exact values for hard cases, rejected texts, and round trips of
// random doubles through their shortest and their 17-digit decimal forms.
#include "number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace tessark {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();

// Compares bit patterns, so -0.0 and 0.0 differ.
::testing::AssertionResult reads_as(const std::string& text, double expected) {
  std::optional<double> value = read_decimal(text);
  if (!value) return ::testing::AssertionFailure() << text << " was rejected";
  if (std::bit_cast<std::uint64_t>(*value) == std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  char got[64], want[64];
  *std::to_chars(got, got + 63, *value, std::chars_format::hex).ptr = '\0';
  *std::to_chars(want, want + 63, expected, std::chars_format::hex).ptr = '\0';
  return ::testing::AssertionFailure() << text << " read as " << got << ", expected " << want;
}

TEST(NumberText, HardCases) {
  struct Case {
    std::string text;
    double value;  // written in hexadecimal, which the compiler reads exactly
  };
  const Case cases[] = {
      // The standard library's reading on 32-bit x86 is one unit low for these.
      {"713.8921e22", 0x1.79ee6bb424dfbp+82},
      {"0.5575943513545364e23", 0x1.79d7337db17bbp+75},
      {"851.8039e24", 0x1.604c3ef908ce9p+89},
      {"999300306304e18", 0x1.939d3add205cfp+99},
      {"297563178979381e17", 0x1.7793d94421b07p+104},
      {"46.95354249331099e22", 0x1.8db643fb5d74bp+78},
      // Plain values and every spelling of the parts.
      {"0", 0.0}, {"-0", -0.0}, {"0.000e5", 0.0}, {"-0.0e-999", -0.0}, {"1.", 1.0},
      {".5", 0.5}, {"00012.50", 12.5}, {"1.5E+2", 150.0}, {"2.E10", 2e10}, {"0.1", 0x1.999999999999ap-4},
      {"1e23", 0x1.52d02c7e14af6p+76}, {"-2.5", -2.5},
      // Around the smallest subnormal, the smallest normal and the largest double.
      {"4.9406564584124654e-324", kMinSubnormal},
      {"2.4703282292062327e-324", 0.0},
      {"2.4703282292062328e-324", kMinSubnormal},
      {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
      {"2.2250738585072014e-308", 0x1p-1022},
      {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
      {"1.7976931348623158e308", 0x1.fffffffffffffp+1023},
      {"1.7976931348623159e308", kInf},
      {"-1e400", -kInf}, {"1e-400", 0.0}, {"-1e-400", -0.0},
      {"1e999999999999999999999", kInf}, {"1e-999999999999999999999", 0.0},
      // Ties go to even; one further non-zero digit, however far out, breaks the tie upwards.
      {"9007199254740993", 0x1p+53},
      {"9007199254740995", 0x1.0000000000002p+53},
      {"9007199254740993." + std::string(2000, '0') + "1", 0x1.0000000000001p+53},
      {"9007199254740993" + std::string(2000, '0') + "e-2000", 0x1p+53},
      // More digits than are kept: the tail still counts.
      {"1" + std::string(5000, '0') + "e-5000", 1.0},
      {"0." + std::string(400, '0') + "1e401", 1.0},
  };
  for (const Case& c : cases) EXPECT_TRUE(reads_as(c.text, c.value));
}

TEST(NumberText, RejectsWhatIsNoDecimalNumber) {
  for (const char* text : {"", "-", ".", "-.", "e5", "1e", "1e+", "1e-", "+1", " 1", "1 ", "1.2.3",
                           "1x", "0x10", "inf", "nan", "1_000", "--1", "1e5.5"}) {
    EXPECT_FALSE(read_decimal(text)) << '"' << text << '"';
  }
}

// Random doubles of every magnitude, written shortest and with 17 significant digits, read back
// to themselves.
TEST(NumberText, RandomRoundTrips) {
  std::mt19937_64 random(15);
  for (int i = 0; i < 100000; ++i) {
    double value = std::bit_cast<double>(random() & ~(std::uint64_t{1} << 63));
    if (!std::isfinite(value)) continue;
    char buffer[64];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    ASSERT_TRUE(reads_as(std::string(buffer, end), value));
    end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 16).ptr;
    ASSERT_TRUE(reads_as(std::string(buffer, end), value));
  }
}

}  // namespace
}  // namespace tessark
