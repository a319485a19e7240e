#pragma once
// Reduction of a 24-bit picture to at most 256 colours with an octree: every pixel is inserted, and the
// deepest reducible node is folded into a leaf while more than 256 leaves exist. The palette is the
// leaves' average colours in depth-first order; each pixel then takes the nearest palette colour (no
// dithering).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TRgb {
  std::uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRgb &) const = default;
};

class TOctreeQuantizer {
 public:
  static constexpr int kMaxColours = 256;
  TOctreeQuantizer();
  ~TOctreeQuantizer();
  TOctreeQuantizer(const TOctreeQuantizer &) = delete;
  TOctreeQuantizer &operator=(const TOctreeQuantizer &) = delete;

  void Add(TRgb colour);
  int LeafCount() const { return leafCount_; }
  // The leaves' average colours, depth first, children in index order.
  std::vector<TRgb> Palette() const;

 private:
  struct TNode;
  void Reduce();
  std::unique_ptr<TNode> root_;
  std::array<TNode *, 8> reducible_{};
  int leafCount_ = 0;
};

// An 8-bit palette picture: rows from the top, each RowWidth bytes (the width rounded up to a multiple
// of 4) of which the first Width are pixels; 256 palette entries, unused ones black.
struct TPalettePicture {
  int Width = 0, Height = 0, RowWidth = 0;
  std::vector<std::uint8_t> Pixels;
  std::array<TRgb, 256> Palette{};
};

inline int PaletteRowWidth(int width) { return (width + 3) / 4 * 4; }

// rgb: Height rows from the top of Width pixels, 3 bytes each (red, green, blue).
TPalettePicture ReduceTo256Colours(const std::uint8_t *rgb, int width, int height);
