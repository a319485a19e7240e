/*
 * Quantises colours with an octree in which each level splits on one bit of red, green and blue,
 * from the top bit down. Leaves are created at depth 8, so a new leaf holds exactly one colour
 * until folding merges leaves. Add inserts a colour and then calls Reduce while there are more
 * than 256 leaves. reducible_ keeps, for each depth, a list of inner nodes linked through
 * NextReducible with the newest first, and Reduce folds the first node of the deepest non-empty
 * list. ReduceTo256Colours fills a tree with every pixel, takes the palette and maps each pixel to
 * its nearest palette entry.
 */
#include "crash/report/OctreeQuantizer.h"

#include <algorithm>
#include <unordered_map>

// Count and the colour sums total the pixels added at this node, including those merged up from
// children that were folded into it.
struct TOctreeQuantizer::TNode {
  bool Leaf = false;
  std::uint64_t Count = 0, Red = 0, Green = 0, Blue = 0;
  TNode *NextReducible = nullptr;
  std::array<std::unique_ptr<TNode>, 8> Children;
};

TOctreeQuantizer::TOctreeQuantizer() = default;

TOctreeQuantizer::~TOctreeQuantizer() = default;

void TOctreeQuantizer::Add(TRgb colour) {
  if (!root_) root_ = std::make_unique<TNode>();
  TNode *node = root_.get();
  // The root is never put in a reducible list, so it never becomes a leaf and the loop always runs
  // at least once.
  for (int depth = 0; !node->Leaf; ++depth) {
    const int shift = 7 - depth;
    // One bit from each channel picks the child: red gives 4, green gives 2 and blue gives 1. For
    // R=200, G=10, B=255 at depth 0 (shift 7) the bits are 1, 0 and 1, so the index is 5.
    const int index = ((colour.R >> shift) & 1) << 2 | ((colour.G >> shift) & 1) << 1 | ((colour.B >> shift) & 1);
    std::unique_ptr<TNode> &child = node->Children[index];
    if (!child) {
      child = std::make_unique<TNode>();
      // A child at depth 8 has used all eight bits of each channel, so it is a leaf holding one
      // exact colour.
      if (depth + 1 == 8) {
        child->Leaf = true;
        ++leafCount_;
      } else {
        // Each new inner node is pushed onto the front of the list for its own depth.
        child->NextReducible = reducible_[depth + 1];
        reducible_[depth + 1] = child.get();
      }
    }
    node = child.get();
  }
  // After a fold, a colour can stop at a folded node above depth 8, and its totals then join that
  // node's totals.
  ++node->Count;
  node->Red += colour.R;
  node->Green += colour.G;
  node->Blue += colour.B;
  while (leafCount_ > kMaxColours) Reduce();
}

void TOctreeQuantizer::Reduce() {
  // The search starts at depth 7 and moves toward the root. Index 0 is never filled, so the root
  // is never chosen.
  int level = 7;
  while (level > 0 && !reducible_[level]) --level;
  // No inner node below the root is left to fold.
  if (level == 0) return;
  // The node is removed from its list, and once it becomes a leaf it is never folded again.
  TNode *node = reducible_[level];
  reducible_[level] = node->NextReducible;
  int children = 0;
  for (auto &child : node->Children) {
    if (!child) continue;
    node->Count += child->Count;
    node->Red += child->Red;
    node->Green += child->Green;
    node->Blue += child->Blue;
    child.reset();
    ++children;
  }
  node->Leaf = true;
  // The children become one leaf. Folding 3 leaf children lowers the count by 2.
  leafCount_ -= children - 1;
}

std::vector<TRgb> TOctreeQuantizer::Palette() const {
  std::vector<TRgb> palette;
  // The generic lambda takes itself as an argument so that it can recurse.
  auto walk = [&](auto &self, const TNode *node) -> void {
    if (node->Leaf) {
      // Averages are rounded down: two pixels with red 255 and 0 give red 127.
      if (node->Count > 0)
        palette.push_back({static_cast<std::uint8_t>(node->Red / node->Count),
                           static_cast<std::uint8_t>(node->Green / node->Count),
                           static_cast<std::uint8_t>(node->Blue / node->Count)});
      return;
    }
    for (const auto &child : node->Children)
      if (child) self(self, child.get());
  };
  // With no pixels added, the palette is empty.
  if (root_) walk(walk, root_.get());
  return palette;
}

TPalettePicture ReduceTo256Colours(const std::uint8_t *rgb, int width, int height) {
  TPalettePicture picture;
  picture.Width = width;
  picture.Height = height;
  picture.RowWidth = PaletteRowWidth(width);
  // Rows are padded to a multiple of 4 bytes, so a width of 5 gives 8 bytes per row. The padding
  // bytes stay 0.
  picture.Pixels.assign(static_cast<std::size_t>(picture.RowWidth) * height, 0);
  const std::size_t count = static_cast<std::size_t>(width) * height;
  TOctreeQuantizer tree;
  for (std::size_t i = 0; i < count; ++i) tree.Add({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]});
  const std::vector<TRgb> palette = tree.Palette();
  // Slots past the number of leaves keep their default black.
  for (std::size_t i = 0; i < palette.size() && i < picture.Palette.size(); ++i) picture.Palette[i] = palette[i];

  // The nearest palette colour of each pixel; screens repeat their colours, so each is matched once.
  // The palette sorted by red lets the search stop once the red distance alone is too far.
  std::vector<std::pair<TRgb, std::uint8_t>> byRed;
  // Each colour is paired with its palette index, so the sort by red does not lose the index.
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i) byRed.push_back({palette[i], static_cast<std::uint8_t>(i)});
  std::sort(byRed.begin(), byRed.end(), [](const auto &a, const auto &b) { return a.first.R < b.first.R; });
  std::unordered_map<std::uint32_t, std::uint8_t> matched;
  auto nearest = [&](std::uint32_t key) {
    auto found = matched.find(key);
    if (found != matched.end()) return found->second;
    // The packed key splits back into red, green and blue, 8 bits each.
    const int r = static_cast<int>(key >> 16), g = static_cast<int>(key >> 8 & 0xFF), b = static_cast<int>(key & 0xFF);
    int best = 0, bestDistance = 1 << 30;
    auto consider = [&](const std::pair<TRgb, std::uint8_t> &entry) {
      const int dr = r - entry.first.R, dg = g - entry.first.G, db = b - entry.first.B;
      const int distance = dr * dr + dg * dg + db * db;
      // Ties go to the lower palette index, whatever the search order.
      if (distance < bestDistance || (distance == bestDistance && entry.second < best)) {
        bestDistance = distance;
        best = entry.second;
      }
    };
    // middle is the first entry whose red is not below the pixel's red; the two walks start from
    // there.
    const auto middle = std::lower_bound(byRed.begin(), byRed.end(), r,
                                         [](const auto &entry, int red) { return entry.first.R < red; });
    for (auto up = middle; up != byRed.end(); ++up) {
      const int dr = up->first.R - r;
      // Entries further along have at least this red difference, so none of them can be closer.
      // The strict comparison still lets equally distant entries through to the tie rule.
      if (dr * dr > bestDistance) break;
      consider(*up);
    }
    for (auto down = middle; down != byRed.begin();) {
      --down;
      const int dr = r - down->first.R;
      if (dr * dr > bestDistance) break;
      consider(*down);
    }
    // Each distinct colour is matched once and then served from the cache.
    matched.emplace(key, static_cast<std::uint8_t>(best));
    return static_cast<std::uint8_t>(best);
  };
  // Keys never exceed 0xFFFFFF, so the first pixel always runs a lookup; runs of the same colour
  // reuse lastIndex.
  std::uint32_t lastKey = 0xFFFFFFFF;
  std::uint8_t lastIndex = 0;
  for (int y = 0; y < height; ++y) {
    // Source rows are packed at width times 3 bytes, with no padding.
    const std::uint8_t *source = rgb + static_cast<std::size_t>(y) * width * 3;
    std::uint8_t *target = picture.Pixels.data() + static_cast<std::size_t>(y) * picture.RowWidth;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t key = static_cast<std::uint32_t>(source[x * 3]) << 16 |
                                static_cast<std::uint32_t>(source[x * 3 + 1]) << 8 | source[x * 3 + 2];
      if (key != lastKey) {
        lastKey = key;
        lastIndex = nearest(key);
      }
      target[x] = lastIndex;
    }
  }
  return picture;
}
