// The palette PNG writer and the octree reduction, read back by pngcheck and by a zlib-only reader.
#include "crash/report/PalettePng.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crash/report/OctreeQuantizer.h"
#include "tests/support/Command.h"

namespace {

std::string TempName(const std::string &name) {
  // The process id in the name keeps parallel test runs from sharing a file.
  return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the zlib-only reader found: its summary line and the pixels as RGB bytes.
struct ReadBack {
  int exitCode = -1;
  std::string summary;
  std::string rgb;
};

ReadBack ReadPng(const std::string &png) {
  const std::string out = TempName("readback.rgb");
  ReadBack back;
  // The reader gets the PNG and an output path; 2>&1 folds its errors into the summary that is
  // printed when an assertion fails.
  const auto result = testsupport::RunCommand(std::string(PYTHON_PATH) + " " + READ_PNG_PATH + " " +
                                              testsupport::Quote(png) + " " + testsupport::Quote(out) + " 2>&1");
  back.exitCode = result.exitCode;
  back.summary = result.output;
  // If the reader wrote nothing, ReadAll yields an empty string, and the pixel comparisons then
  // fail.
  back.rgb = ReadAll(out);
  std::filesystem::remove(out);
  return back;
}

// The picture's own pixels through its palette.
std::string ExpectedRgb(const TPalettePicture &picture) {
  std::string rgb;
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x) {
      // Rows are RowWidth indices apart rather than Width, so the padding after each row is never
      // read.
      const TRgb &c = picture.Palette[picture.Pixels[static_cast<std::size_t>(y) * picture.RowWidth + x]];
      rgb += static_cast<char>(c.R);
      rgb += static_cast<char>(c.G);
      rgb += static_cast<char>(c.B);
    }
  return rgb;
}

std::vector<std::uint8_t> Gradient(int width, int height, int levels) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // x * levels / width puts x into one of levels steps, scaled by 255 / (levels - 1); with 8
      // levels and width 101, x = 50 gives 3 * 36 = 108, and the max keeps one level from dividing
      // by zero.
      rgb.push_back(static_cast<std::uint8_t>(x * levels / width * (255 / std::max(levels - 1, 1))));
      rgb.push_back(static_cast<std::uint8_t>(y * levels / height * (255 / std::max(levels - 1, 1))));
      // Blue alternates 40 and 200 in a checkerboard, so an 8-level gradient has at most 8 * 8 * 2
      // = 128 colours.
      rgb.push_back(static_cast<std::uint8_t>((x + y) % 2 ? 200 : 40));
    }
  return rgb;
}

std::vector<std::uint8_t> Noise(int width, int height) {
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(7);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (auto &b : rgb) b = static_cast<std::uint8_t>(random());
  return rgb;
}

TEST(PalettePng, ReadBackByPngcheckAndZlib) {
  struct Case {
    const char *name;
    int width, height;
    std::vector<std::uint8_t> rgb;
    bool exactColours;  // 256 colours or fewer
  };
  const Case cases[] = {
      {"1x1", 1, 1, {12, 34, 56}, true},
      {"101 wide", 101, 7, Gradient(101, 7, 8), true},
      {"256 colours", 320, 240, Gradient(320, 240, 8), true},
      {"noise over several IDAT chunks", 700, 700, Noise(700, 700), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TPalettePicture picture = ReduceTo256Colours(c.rgb.data(), c.width, c.height);
    // Every row of indices is padded to a multiple of four.
    EXPECT_EQ(picture.RowWidth % 4, 0);
    const std::string file = TempName("palette.png");
    ASSERT_TRUE(WritePalettePng(file, picture));
    // Only pngcheck's exit code is checked; it is non-zero for a file it rejects.
    EXPECT_EQ(testsupport::RunCommand("pngcheck -q " + testsupport::Quote(file) + " >/dev/null 2>&1").exitCode, 0);
    const ReadBack back = ReadPng(file);
    std::filesystem::remove(file);
    ASSERT_EQ(back.exitCode, 0) << back.summary;
    // Colour type 3 is a palette image, and a PLTE of 768 bytes is a full 256 entries of three
    // bytes each.
    EXPECT_NE(back.summary.find("width=" + std::to_string(c.width) + " height=" + std::to_string(c.height) +
                                " depth=8 colour=3 compression=0 filter=0 interlace=0 plte=768"),
              std::string::npos)
        << back.summary;
    EXPECT_EQ(back.rgb, ExpectedRgb(picture));
    // Only an input with no more colours than the palette can come back unchanged; noise is
    // checked only through its palette.
    if (c.exactColours) {
      EXPECT_EQ(back.rgb, std::string(c.rgb.begin(), c.rgb.end()));
    }
  }
}

TEST(PalettePng, RowWidthIsAMultipleOfFour) {
  for (auto [width, row] : {std::pair{1, 4}, {4, 4}, {5, 8}, {101, 104}, {1920, 1920}}) EXPECT_EQ(PaletteRowWidth(width), row);
  // The padding of a row never reaches the file: a 101-wide row is 101 pixels after its filter byte.
  std::vector<std::uint8_t> rgb = Gradient(101, 3, 4);
  TPalettePicture picture = ReduceTo256Colours(rgb.data(), 101, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 101; x < 104; ++x) picture.Pixels[static_cast<std::size_t>(y) * 104 + x] = 255;
  const std::string file = TempName("padded.png");
  ASSERT_TRUE(WritePalettePng(file, picture));
  const ReadBack back = ReadPng(file);
  std::filesystem::remove(file);
  ASSERT_EQ(back.exitCode, 0) << back.summary;
  EXPECT_EQ(back.rgb, std::string(rgb.begin(), rgb.end()));
}

TEST(PalettePng, IdatChunksOfTheCompressorsBufferSize) {
  // Noise does not compress: 2.1 MB of pixels make several full chunks and a shorter last one.
  const std::vector<std::uint8_t> rgb = Noise(1500, 1400);
  const TPalettePicture picture = ReduceTo256Colours(rgb.data(), 1500, 1400);
  const std::string file = TempName("big.png");
  ASSERT_TRUE(WritePalettePng(file, picture));
  EXPECT_EQ(testsupport::RunCommand("pngcheck -q " + testsupport::Quote(file) + " >/dev/null 2>&1").exitCode, 0);
  const ReadBack back = ReadPng(file);
  std::filesystem::remove(file);
  ASSERT_EQ(back.exitCode, 0) << back.summary;
  // The summary ends with idat= followed by the IDAT chunk sizes, separated by commas.
  const std::string sizes = back.summary.substr(back.summary.find("idat=") + 5);
  std::vector<long> chunks;
  std::istringstream list(sizes);
  for (std::string size; std::getline(list, size, ',');) chunks.push_back(std::stol(size));
  ASSERT_GE(chunks.size(), 3u) << sizes;
  // Every chunk but the last must hold 262143 bytes, the size the test's name gives to the
  // compressor's buffer.
  for (std::size_t i = 0; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], 262143) << i;
  EXPECT_GT(chunks.back(), 0);
  EXPECT_LT(chunks.back(), 262143);
  EXPECT_EQ(back.rgb, ExpectedRgb(picture));
}

TEST(OctreeQuantizer, TheDeepestNodeWithChildrenIsFoldedIntoTheirAverage) {
  // 256 colours whose level-7 nodes are all different, then one that shares its level-7 node with
  // the first: the 257th leaf folds that node, the only one with two children, into (0+1)/2 = 0.
  TOctreeQuantizer tree;
  std::set<std::tuple<int, int, int>> colours;
  for (int i = 0; i < 128; ++i)
    for (int g : {0, 254}) {
      tree.Add({static_cast<std::uint8_t>(2 * i), static_cast<std::uint8_t>(g), 0});
      colours.insert({2 * i, g, 0});
    }
  EXPECT_EQ(tree.LeafCount(), 256);
  tree.Add({1, 0, 0});
  // Adding the 257th leaf forced one fold, so the count is back at 256.
  EXPECT_EQ(tree.LeafCount(), 256);
  std::set<std::tuple<int, int, int>> palette;
  for (const TRgb &c : tree.Palette()) palette.insert({c.R, c.G, c.B});
  // Because the fold's average is the existing red 0, the palette holds exactly the colours added
  // and none new.
  EXPECT_EQ(palette, colours);
}

TEST(OctreeQuantizer, EveryPixelTakesTheNearestPaletteColour) {
  const std::vector<std::uint8_t> rgb = Noise(256, 256);
  const TPalettePicture picture = ReduceTo256Colours(rgb.data(), 256, 256);
  std::set<int> used(picture.Pixels.begin(), picture.Pixels.end());
  // More than half of the palette in use shows that the noise spreads across the tree.
  EXPECT_GT(used.size(), 128u);
  // Checked against a search of the whole palette.
  auto distance = [&](std::size_t pixel, const TRgb &c) {
    const int dr = rgb[pixel * 3] - c.R, dg = rgb[pixel * 3 + 1] - c.G, db = rgb[pixel * 3 + 2] - c.B;
    return dr * dr + dg * dg + db * db;
  };
  int wrong = 0;
  for (std::size_t pixel = 0; pixel < 256 * 256; ++pixel) {
    // 1 << 30 is above any squared distance, whose largest value is 3 * 255 * 255 = 195075.
    int best = 1 << 30;
    for (int i : used) best = std::min(best, distance(pixel, picture.Palette[i]));
    for (int i = 0; i < 256; ++i)
      if (picture.Palette[i] != TRgb{} || used.count(i)) best = std::min(best, distance(pixel, picture.Palette[i]));
    const std::size_t y = pixel / 256, x = pixel % 256;
    // A pixel is wrong only when its entry is farther than the best one, so a tie with another
    // entry still passes.
    if (distance(pixel, picture.Palette[picture.Pixels[y * picture.RowWidth + x]]) != best) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
