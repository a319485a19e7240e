// Damaged input for every reader, from a fixed seed: the debug block, the embedded data with its
// options stream, the fault log and Base64. No reader may crash or run away on it, and the tool ends
// with an error on damaged reporter data. ZERIRU_FUZZ_ROUNDS raises the count for a long run by hand
// (with -DBALANCOS_ASAN=ON).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <zlib.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "crash/capture/ElfFile.h"
#include "crash/capture/EmbeddedData.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/codecs/EBase64.h"
#include "crash/report/DebugBlock.h"
#include "crash/report/ELogManager.h"

namespace {

int Rounds(int ci) {
  const char *text = std::getenv("ZERIRU_FUZZ_ROUNDS");
  return text && std::atoi(text) > 0 ? std::atoi(text) : ci;
}

// Damage of the kinds a disk, a cut copy or a hostile hand leaves: bytes changed, a run of 0xFF or
// 0x80 (huge lengths, names that go on), a cut end, a stretch doubled.
std::string Damage(std::string bytes, std::mt19937 &random, std::size_t from = 0) {
  if (bytes.size() <= from + 1) return bytes;
  auto at = [&] { return from + random() % (bytes.size() - from); };
  switch (random() % 4) {
    case 0:
      for (int i = 0, n = 1 + random() % 8; i < n; ++i) bytes[at()] = static_cast<char>(random());
      break;
    case 1: {
      const std::size_t start = at();
      const char fill = random() % 2 ? '\xFF' : '\x80';
      for (std::size_t i = start; i < std::min(bytes.size(), start + 1 + random() % 16); ++i) bytes[i] = fill;
      break;
    }
    case 2:
      bytes.resize(at());
      break;
    default: {
      const std::size_t start = at();
      bytes.insert(start, bytes.substr(start, 1 + random() % 64));
    }
  }
  return bytes;
}

// How long one reader's call took at most over the rounds.
template <class F>
std::chrono::milliseconds Slowest(int rounds, F &&each) {
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    each(i);
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
  }
  return slowest;
}

constexpr std::chrono::milliseconds kBound{1000};

std::string OwnAppendedBlock() {
  const auto block = ReadAppendedBlock("/proc/self/exe");
  return block ? *block : std::string();
}

TEST(ReaderFuzz, DebugBlock) {
  const std::string appended = OwnAppendedBlock();
  ASSERT_FALSE(appended.empty());
  TZeriruModuleOptions options("", false);
  const auto data = ParseAppendedData(appended, options, false);
  ASSERT_TRUE(data && data->DebugData);
  const std::string block = *data->DebugData;
  std::mt19937 random(20261212);
  const TCodeReader noCode = [](std::uintptr_t, std::uint8_t *, std::size_t) { return false; };
  const auto slowest = Slowest(Rounds(120), [&](int) {
    const std::string damaged = Damage(block, random);
    TDebugBlock debug(damaged, data->DataVersion);
    TBlockNames names;
    names.version = data->DataVersion;
    debug.UnitCount();
    for (std::uintptr_t offset : {0x0u, 0x1000u, 0x2345u, 0x10000u, 0x7FFFFu}) {
      TZeriruStackEntry entry;
      debug.Search(0x400000, 0x400000 + offset, names, noCode, entry);
    }
  });
  EXPECT_LT(slowest, kBound);
}

TEST(ReaderFuzz, EmbeddedDataAndOptionsStream) {
  const std::string appended = OwnAppendedBlock();
  ASSERT_FALSE(appended.empty());
  std::mt19937 random(7);
  const auto slowest = Slowest(Rounds(100), [&](int) {
    TZeriruModuleOptions options("", false);
    ParseAppendedData(Damage(appended, random), options, false);
  });
  EXPECT_LT(slowest, kBound);
}

TEST(ReaderFuzz, InflatingIsCapped) {
  // A small stream that would inflate to 128 MB of zeros is refused, quickly, instead of filling memory.
  std::string zeros(1 << 20, '\0');
  std::string bomb;
  {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out(1 << 16, '\0');
    for (int i = 0; i < 128; ++i) {
      z.next_in = reinterpret_cast<Bytef *>(zeros.data());
      z.avail_in = static_cast<uInt>(zeros.size());
      do {
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, i == 127 ? Z_FINISH : Z_NO_FLUSH);
        bomb.append(out.data(), out.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  ASSERT_LT(bomb.size(), 1u << 20);
  EXPECT_FALSE(ZlibInflate(bomb).has_value());
}

TEST(ReaderFuzz, FaultLog) {
  std::ifstream in(std::string(FUZZ_SAMPLE_LOG), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string sample = text.str();
  ASSERT_FALSE(sample.empty());
  std::mt19937 random(11);
  const auto slowest = Slowest(Rounds(300), [&](int) {
    TLogFile log;
    log.Load(Damage(sample, random));
    for (int i = 0; i < log.Count(); ++i) {
      log.GetItem("2.7", i);
      log.GetItem("2.6", i);
    }
    log.Password = "wrong";
    log.XmlText();
  });
  EXPECT_LT(slowest, kBound);
}

TEST(ReaderFuzz, Base64) {
  std::mt19937 random(3);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=@#- \n";
  for (int i = 0; i < Rounds(2000); ++i) {
    std::string text(random() % 24, ' ');
    for (char &c : text) c = alphabet[random() % alphabet.size()];
    const std::string bytes = DecodeBase64(text);
    if (IsBase64(text)) {
      EXPECT_EQ(Base64Length(bytes.size()), text.size()) << text;
    }
  }
}

// The tool on a binary whose debug block is damaged: an error, never names made of the damage.
TEST(ReaderFuzz, ToolRefusesDamagedDebugData) {
  std::ifstream in(std::string(FUZZ_SAMPLE_BINARY), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string binary = text.str();
  // The appended block ends with the debug part, after its 32-bit length: find where that length
  // matches the rest of the block.
  ASSERT_GT(binary.size(), 16u);
  std::uint32_t blockSize = 0;
  std::memcpy(&blockSize, binary.data() + binary.size() - 8, 4);
  const std::size_t blockStart = binary.size() - 8 - blockSize;
  std::size_t debugStart = 0;
  for (std::size_t p = binary.size() - 8 - 4; p > blockStart; --p) {
    std::uint32_t length = 0;
    std::memcpy(&length, binary.data() + p, 4);
    if (p + 4 + length == binary.size() - 8) {
      debugStart = p + 4;
      break;
    }
  }
  ASSERT_NE(debugStart, 0u);
  const std::size_t debugSize = binary.size() - 8 - debugStart;
  ASSERT_GT(debugSize, 16u);
  const std::string copy = ::testing::TempDir() + "fuzz_binary_" + std::to_string(getpid());
  std::mt19937 random(5);
  for (int i = 0; i < Rounds(8); ++i) {
    // Damage inside the debug part (check bytes and compressed block).
    std::string damaged = binary;
    const std::size_t at = debugStart + 4 + random() % (debugSize - 4);
    damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
    std::ofstream(copy, std::ios::binary | std::ios::trunc).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    const int status = std::system((std::string("timeout 10 ") + ZERIRU_TOOL_PATH + " resolve " + copy + " 0x1000 >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "byte " << at;
  }
  std::remove(copy.c_str());
}

}  // namespace
