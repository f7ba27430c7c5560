#include "cmd/quorvane/http_body.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Feeds `wire` in slices of `step` bytes; returns the data and the bytes left unconsumed.
std::pair<std::string, std::string> decode(ChunkedDecoder& d, const std::string& wire, size_t step) {
  std::string out, rest = wire;
  while (!rest.empty() && !d.done() && !d.failed()) {
    std::string slice = rest.substr(0, step);
    size_t used = d.feed(slice, &out, 1 << 20);
    rest.erase(0, used);
    if (used == 0) break;
  }
  return {out, rest};
}

TEST(Chunked, DecodesWhateverTheSplitAndStopsAtTheEnd) {
  const std::string wire = "5\r\nhello\r\n1A;name=\"v\"\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX: t\r\n\r\nGET /";
  for (size_t step : {1, 2, 7, 1000}) {
    ChunkedDecoder d;
    auto [data, rest] = decode(d, wire, step);
    EXPECT_TRUE(d.done()) << step;
    EXPECT_EQ(data, "helloabcdefghijklmnopqrstuvwxyz") << step;
    EXPECT_EQ(rest, "GET /") << step;
  }
}

TEST(Chunked, HonoursTheOutputLimit) {
  ChunkedDecoder d;
  std::string wire = "a\r\n0123456789\r\n0\r\n\r\n", out;
  size_t used = d.feed(wire, &out, 4);
  EXPECT_EQ(out, "0123");
  used += d.feed(std::string_view(wire).substr(used), &out, 100);
  EXPECT_EQ(out, "0123456789");
  EXPECT_TRUE(d.done());
  EXPECT_EQ(used, wire.size());
}

TEST(Chunked, RejectsLooseFraming) {
  const char* bad[] = {
      "5\nhello\r\n0\r\n\r\n",         // bare line feed after the size
      "5\r\nhello\n0\r\n\r\n",         // bare line feed after the data
      "5\r\nhelloX\r\n0\r\n\r\n",      // data longer than its size
      "-5\r\nhello\r\n0\r\n\r\n",      // a sign
      "\r\nhello\r\n0\r\n\r\n",        // no size
      "5 x\r\nhello\r\n0\r\n\r\n",     // junk after the size
      "10000000000000000\r\n",         // more than 64 bits
      "0\r\n\n",                       // trailer end without CR
  };
  for (const char* w : bad) {
    ChunkedDecoder d;
    decode(d, w, 3);
    EXPECT_TRUE(d.failed()) << w;
  }
  ChunkedDecoder longLine;
  decode(longLine, "1;" + std::string(5000, 'x') + "\r\n", 100);
  EXPECT_TRUE(longLine.failed());
}

}  // namespace
}  // namespace quorvane
