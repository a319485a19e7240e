// Every template of the opcode maps is well formed: operand codes have their code, size letter and
// mode; actions have their two characters. A code cut short at the end of an entry would silently
// be copied into the text instead of being decoded.
#include <gtest/gtest.h>

#include <string>

#include "crash/report/EDisAsm.h"

using zeriru::DisAsmMaps;
using zeriru::TDisAsmMode;

namespace {

// Scans one template left to right and checks each marker. A '#' must be followed by three
// characters: a code letter, a size letter, and one of space, 'j' or 'c'. A '@' must be followed
// by two characters, of which only the first is checked against the action letters. A '%' must be
// followed by 'c'. Only x64 mode accepts the extra letters. For example, with '#' at i=0 in a
// four-character template, the check 3 < 4 passes.
void CheckTemplate(const std::string &t, const std::string &where, bool x64) {
  const std::string codes = x64 ? "ACDEFGHIJKLMNOPQRSTUVWZ" : "ACDEFGHIJKLMOPQRST";
  const std::string sizes = x64 ? "bwdqtsvcap xyzu" : "bwdqtsvcap ";
  const std::string actions = x64 ? "eomspcghxvrtnV" : "eomspcgh";
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '#') {
      // Stops at the first marker that lacks its three characters. Without this stop, the lookups
      // below would read past the end of the string.
      ASSERT_LT(i + 3, t.size()) << where << ": '" << t << "'";
      EXPECT_NE(codes.find(t[i + 1]), std::string::npos) << where << ": '" << t << "'";
      EXPECT_NE(sizes.find(t[i + 2]), std::string::npos) << where << ": '" << t << "'";
      EXPECT_NE(std::string(" jc").find(t[i + 3]), std::string::npos) << where << ": '" << t << "'";
      // Skipping the marker's characters keeps a letter such as '@' inside an operand code from
      // being read again as a new marker.
      i += 3;
    } else if (t[i] == '@') {
      ASSERT_LT(i + 2, t.size()) << where << ": '" << t << "'";
      EXPECT_NE(actions.find(t[i + 1]), std::string::npos) << where << ": '" << t << "'";
      i += 2;
    } else if (t[i] == '%') {
      ASSERT_LT(i + 1, t.size()) << where;
      EXPECT_EQ(t[i + 1], 'c') << where << ": '" << t << "'";
    }
  }
}

class DisAsmMapsWellFormed : public testing::TestWithParam<TDisAsmMode> {};

TEST_P(DisAsmMapsWellFormed, EveryTemplate) {
  const bool x64 = GetParam() == TDisAsmMode::X64;
  const auto &m = DisAsmMaps(GetParam());
  // All 256 one-byte and two-byte entries must be non-empty. The 66, F3 and F2 two-byte maps exist
  // only in x64 mode, and there they are only checked for form, so empty entries are allowed.
  for (int i = 0; i < 256; ++i) {
    EXPECT_FALSE(m.OneByteMap[i].empty()) << "one-byte " << i;
    EXPECT_FALSE(m.TwoByteMap[i].empty()) << "two-byte " << i;
    CheckTemplate(m.OneByteMap[i], "one-byte " + std::to_string(i), x64);
    CheckTemplate(m.TwoByteMap[i], "two-byte " + std::to_string(i), x64);
    if (x64) {
      CheckTemplate(m.TwoByteMap66[i], "66 two-byte " + std::to_string(i), x64);
      CheckTemplate(m.TwoByteMapF3[i], "F3 two-byte " + std::to_string(i), x64);
      CheckTemplate(m.TwoByteMapF2[i], "F2 two-byte " + std::to_string(i), x64);
    }
  }
  // Each group has eight entries, and every one must be non-empty. The operand maps below use the
  // same eight-per-group layout but may hold empty entries.
  for (int i = 0; i < m.GroupCount * 8; ++i) {
    EXPECT_FALSE(m.GroupMaps[i].empty()) << "group " << i;
    CheckTemplate(m.GroupMaps[i], "group " + std::to_string(i), x64);
  }
  for (int i = 0; i < m.GroupOperandCount * 8; ++i)
    CheckTemplate(m.GroupOperandMaps[i], "group operands " + std::to_string(i), x64);
  for (int i = 0; i < 72 * 8; ++i) {
    EXPECT_FALSE(m.FpuMaps[i].empty()) << "x87 " << i;
    CheckTemplate(m.FpuMaps[i], "x87 " + std::to_string(i), x64);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DisAsmMapsWellFormed,
                         testing::Values(TDisAsmMode::IA32, TDisAsmMode::X64));

}  // namespace
