/*
 * Checks read_json from two sides. Fixed texts, valid and malformed, must be accepted or refused
 * as nlohmann does, with equal values, and generated documents must survive a dump and a read.
 * Nesting is checked apart, at the bound and far beyond it.
 */
#include <gtest/gtest.h>

#include <random>

#include "framework/json_reader.hpp"

namespace mivo {
namespace {

using Json = nlohmann::json;

// The reader must agree with nlohmann's own parser on everything both accept or refuse.
TEST(ReadJson, AgreesWithTheLibraryParser) {
  const std::vector<std::string> texts{
      R"({"cmd":"x","args":{"a":[1,-2,3.5,1e3,-0.25E-2,true,false,null],"b":"q\"\\\/\b\f\n\r\t"}})",
      R"("\u00e9\u4e2d\ud83d\ude00")", "  [ ]  ", "{}", R"({"a":1,"a":2})", "18446744073709551615",
      "-9223372036854775808", "123456789012345678901234567890", "\"é 中 😀\"", "0", "-0",
      // refused by both
      "", "[", "{\"a\"}", "[1,]", "{\"a\":1,}", "01", "1.", ".5", "+1", "tru", "nul", "\"\\x\"",
      "\"a", "[1] x", "\"\t\"", "\"\\ud800\"", "\"\\udc00x\"", "\"\xff\"", "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"", "1e999"};
  for (const auto& t : texts) {
    // With exceptions off, a refused text comes back as a discarded value instead of throwing.
    const Json expected = Json::parse(t, nullptr, false);
    auto got = read_json(t, 64);
    // A float that overflowed to infinity counts as refused too, so 1e999 must fail in the reader.
    if (expected.is_discarded() || (expected.is_number_float() && !std::isfinite(expected.get<double>()))) {
      EXPECT_FALSE(got.ok()) << t;
    } else {
      ASSERT_TRUE(got.ok()) << t << ": " << got.error();
      EXPECT_EQ(*got, expected) << t;
    }
  }
}

TEST(ReadJson, RefusesNestingPastTheBound) {
  auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(read_json(nested(64), 64).ok());
  // The 64 allowed brackets fill bytes 0 to 63, so the 65th stands at byte 64.
  EXPECT_EQ(read_json(nested(65), 64).error(), "nested deeper than 64 levels at byte 64");
  EXPECT_FALSE(read_json(nested(300000), 64).ok());
  EXPECT_FALSE(read_json(std::string(300000, '['), 64).ok());
}

TEST(ReadJson, RoundTripsSeededDocuments) {
  // The fixed seed repeats the same documents on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::function<Json(int)> make = [&](int depth) -> Json {
    // Past depth 4 only the four scalar cases remain, which ends the recursion far below the bound
    // of 64.
    switch (rng() % (depth > 4 ? 4 : 6)) {
      case 0: return static_cast<int64_t>(rng()) - (1LL << 31);
      case 1: {
        std::string s;
        for (int i = rng() % 20; i > 0; --i) {
          // Picks 3 to 5 give characters 34 to 93, quote and backslash included. Multi-byte
          // characters go in whole, since dump() throws on invalid UTF-8.
          const uint32_t pick = rng() % 6;
          if (pick == 0) s += "é";
          else if (pick == 1) s += "😀";
          else if (pick == 2) s += static_cast<char>(rng() % 0x20);
          else s += static_cast<char>('"' + rng() % 60);
        }
        return s;
      }
      case 2: return (rng() % 2) == 0;
      case 3: return nullptr;
      case 4: {
        Json a = Json::array();
        for (int i = rng() % 5; i > 0; --i) a.push_back(make(depth + 1));
        return a;
      }
      default: {
        // Zero draws must still give {}, not null.
        Json o = Json::object();
        for (int i = rng() % 5; i > 0; --i) o["k" + std::to_string(rng() % 9)] = make(depth + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 500; ++i) {
    const Json doc = make(0);
    auto got = read_json(doc.dump(), 64);
    ASSERT_TRUE(got.ok()) << doc.dump() << ": " << got.error();
    EXPECT_EQ(*got, doc);
  }
}

}  // namespace
}  // namespace mivo
