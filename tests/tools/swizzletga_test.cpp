// The tool that writes an identity pixel-swizzle lookup: its TGA names each texel's own centre in
// 16-bit fixed point, rows top first; sizes out of range are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/testenv.h"

namespace {

int RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), SWIZZLETGA);
  return testenv::RunProgram(args);
}

TEST(SwizzleTga, AnIdentityLookupNamesEachTexelsCentre) {
  char dir[] = "/tmp/zqswizzle.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string out = std::string(dir) + "/ident.tga";
  ASSERT_EQ(0, RunTool({"4", "2", out}));
  std::ifstream in(out, std::ios::binary);
  const std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  ASSERT_EQ(18u + 4 * 2 * 4, f.size());
  EXPECT_EQ(2, f[2]);      // uncompressed true colour
  EXPECT_EQ(4, f[12]);     // width
  EXPECT_EQ(2, f[14]);     // height
  EXPECT_EQ(32, f[16]);    // bits a pixel
  EXPECT_EQ(0x28, f[17]);  // rows top first
  // Texel (3, 1): u = 3.5 / 4, v = 1.5 / 2, stored blue (v low), green (u high), red (u low),
  // alpha (v high).
  const unsigned char* t = &f[18 + (1 * 4 + 3) * 4];
  EXPECT_EQ(static_cast<unsigned>(0.875f * 65535 + 0.5f), t[2] | (t[1] << 8));
  EXPECT_EQ(static_cast<unsigned>(0.75f * 65535 + 0.5f), t[0] | (t[3] << 8));
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"0", "2", out},
        {"4", "20000", out},
        {"4", "2"},
        {"4", "2", std::string(dir) + "/no/such/dir/x.tga"}}) {
    EXPECT_NE(0, RunTool(bad)) << bad.size();
  }
  unlink(out.c_str());
  rmdir(dir);
}

}  // namespace
