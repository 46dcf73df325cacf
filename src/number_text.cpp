// Decimal text to the nearest double. The value digits × 10^exponent is written as the quotient
// num / den of two big integers times a power of two; a long division yields 54 or 55 leading
// bits of the quotient and whether anything remains, which is all that rounding to 53 bits
// (or fewer, for subnormals) needs. No floating-point operation is involved, so the result is
// the same on every platform.
#include "number_text.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tessark {
namespace {

// Every midpoint between two adjacent doubles has at most 767 significant decimal digits, so
// digits beyond this many only matter through whether any of them is non-zero.
constexpr std::size_t kMaxDigits = 800;
// Explicit exponents are saturated here; far beyond any finite, non-zero double.
constexpr std::int64_t kExponentCap = 1'000'000'000;

// A non-negative integer in 32-bit limbs, least significant first, without leading zero limbs.
class BigInt {
 public:
  explicit BigInt(std::uint32_t value = 0) {
    if (value != 0) limbs_.push_back(value);
  }

  // this = this * factor + addend
  void multiply_add(std::uint32_t factor, std::uint32_t addend = 0) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  // this *= 5^exponent, in steps of 5^13, the largest power of 5 that fits a limb.
  void multiply_by_power_of_5(std::int64_t exponent) {
    constexpr std::uint32_t kFiveToThe13 = 1'220'703'125;
    for (; exponent >= 13; exponent -= 13) multiply_add(kFiveToThe13);
    for (; exponent > 0; --exponent) multiply_add(5);
  }

  void shift_left(std::int64_t bits) {
    if (limbs_.empty() || bits <= 0) return;
    std::size_t whole = static_cast<std::size_t>(bits / 32);
    int part = static_cast<int>(bits % 32);
    if (part != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        std::uint32_t next = limb >> (32 - part);
        limb = (limb << part) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), whole, 0);
  }

  void shift_right_one() {
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << 31 : 0;
      limbs_[i] = (limbs_[i] >> 1) | high;
    }
    trim();
  }

  // this -= other; requires this >= other.
  void subtract(const BigInt& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t difference = std::int64_t{limbs_[i]} - borrow -
                                (i < other.limbs_.size() ? std::int64_t{other.limbs_[i]} : 0);
      borrow = difference < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
    }
    trim();
  }

  std::int64_t bit_length() const {
    if (limbs_.empty()) return 0;
    return static_cast<std::int64_t>(limbs_.size() - 1) * 32 + std::bit_width(limbs_.back());
  }

  bool is_zero() const { return limbs_.empty(); }

  friend bool operator>=(const BigInt& a, const BigInt& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() > b.limbs_.size();
    return !std::lexicographical_compare(a.limbs_.rbegin(), a.limbs_.rend(), b.limbs_.rbegin(),
                                         b.limbs_.rend());
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;
};

// The significant digits of a decimal text and its exponent: value = digits × 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  std::int64_t exponent = 0;
};

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

std::optional<Decimal> split_decimal(std::string_view text) {
  Decimal decimal;
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '-') decimal.negative = true, ++pos;
  bool any_digit = false;
  bool dropped_nonzero = false;
  auto take_digit = [&](char digit, bool fraction) {
    any_digit = true;
    if (decimal.digits.empty() && digit == '0') {
      if (fraction) --decimal.exponent;
    } else if (decimal.digits.size() < kMaxDigits) {
      decimal.digits += digit;
      if (fraction) --decimal.exponent;
    } else {
      dropped_nonzero |= digit != '0';
      if (!fraction) ++decimal.exponent;
    }
  };
  for (; pos < text.size() && is_digit(text[pos]); ++pos) take_digit(text[pos], false);
  if (pos < text.size() && text[pos] == '.') {
    for (++pos; pos < text.size() && is_digit(text[pos]); ++pos) take_digit(text[pos], true);
  }
  if (!any_digit) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative_exponent = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
    if (pos == text.size() || !is_digit(text[pos])) return std::nullopt;
    std::int64_t exponent = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
      exponent = std::min(exponent * 10 + (text[pos] - '0'), kExponentCap);
    }
    decimal.exponent += negative_exponent ? -exponent : exponent;
  }
  if (pos != text.size()) return std::nullopt;
  // Dropped digits that are not all zero lie strictly between two kept values and no midpoint
  // lies there, so one more non-zero digit stands for all of them.
  if (dropped_nonzero) decimal.digits += '1', --decimal.exponent;
  while (!decimal.digits.empty() && decimal.digits.back() == '0') {
    decimal.digits.pop_back();
    ++decimal.exponent;
  }
  return decimal;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double with_sign(double magnitude, bool negative) { return negative ? -magnitude : magnitude; }

// The nearest double to num / den × 2^binary_exponent (num and den non-zero).
double nearest_double(BigInt num, BigInt den, std::int64_t binary_exponent) {
  // Scale so that the quotient q = num / den has 54 or 55 bits: 53 kept, one to round on.
  std::int64_t shift = 54 + den.bit_length() - num.bit_length();
  num.shift_left(shift);
  den.shift_left(-shift);
  binary_exponent -= shift;
  den.shift_left(54);
  std::uint64_t quotient = 0;
  for (int bit = 54; bit >= 0; --bit) {
    if (num >= den) {
      num.subtract(den);
      quotient |= std::uint64_t{1} << bit;
    }
    den.shift_right_one();
  }
  bool remainder = !num.is_zero();

  // Drop bits below the 53 kept ones, or below 2^-1074 for subnormals, rounding half to even.
  std::int64_t drop = std::max<std::int64_t>(std::bit_width(quotient) - 53,
                                             -1074 - binary_exponent);
  if (drop > 55) return 0.0;  // below half the smallest subnormal
  std::uint64_t kept = quotient >> drop;
  std::uint64_t rest = quotient & ((std::uint64_t{1} << drop) - 1);
  std::uint64_t half = std::uint64_t{1} << (drop - 1);
  if (rest > half || (rest == half && (remainder || (kept & 1) != 0))) ++kept;
  binary_exponent += drop;
  if (kept == std::uint64_t{1} << 53) kept >>= 1, ++binary_exponent;

  constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
  if (kept < kHidden) return std::bit_cast<double>(kept);  // subnormal or zero: exponent field 0
  std::int64_t biased = binary_exponent + 52 + 1023;
  if (biased >= 2047) return kInfinity;
  return std::bit_cast<double>((static_cast<std::uint64_t>(biased) << 52) | (kept - kHidden));
}

}  // namespace

std::optional<double> read_decimal(std::string_view text) {
  std::optional<Decimal> decimal = split_decimal(text);
  if (!decimal) return std::nullopt;
  if (decimal->digits.empty()) return with_sign(0.0, decimal->negative);
  // The value lies in [10^(magnitude - 1), 10^magnitude).
  std::int64_t magnitude = static_cast<std::int64_t>(decimal->digits.size()) + decimal->exponent;
  if (magnitude > 310) return with_sign(kInfinity, decimal->negative);
  if (magnitude < -324) return with_sign(0.0, decimal->negative);

  BigInt num;
  for (std::size_t i = 0; i < decimal->digits.size(); i += 9) {
    std::string_view chunk = std::string_view(decimal->digits).substr(i, 9);
    std::uint32_t factor = 1, addend = 0;
    for (char digit : chunk) {
      factor *= 10;
      addend = addend * 10 + static_cast<std::uint32_t>(digit - '0');
    }
    num.multiply_add(factor, addend);
  }
  // 10^e = 5^e × 2^e: the power of two goes to the binary exponent.
  BigInt den(1);
  if (decimal->exponent >= 0) {
    num.multiply_by_power_of_5(decimal->exponent);
  } else {
    den.multiply_by_power_of_5(-decimal->exponent);
  }
  return with_sign(nearest_double(std::move(num), std::move(den), decimal->exponent),
                   decimal->negative);
}

}  // namespace tessark
