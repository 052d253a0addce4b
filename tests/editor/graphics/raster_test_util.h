// Helpers of the raster tests: a frame buffer the driver draws into, and
// expected pixels as ASCII-art grids. A mismatch writes got and want PNGs
// (raster_failures/ in the working folder) for review.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "editor/runtime/paintif.h"

namespace rastertest {

inline constexpr Color kFill = 0x00ABCDEF; // every pixel not drawn keeps it
inline constexpr Color kInk = 0x00123456;  // '#' in the grids

// A width x height virtual frame buffer prefilled with kFill, made the
// driver's target; the destructor gives the driver back without a target,
// screen 1024 x 768, no clipping list, no temporary target.
class Canvas {
  public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    Color at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    Color &at(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixels as a grid: '.' kFill, '#' kInk, legend characters for their
    // colours, '?' for any other colour.
    std::vector<std::string> grid(const std::map<char, Color> &legend = {}) const;

  private:
    int width_;
    int height_;
    std::vector<Color> pixels_;
};

// Compares the canvas with the grid (rows of width characters); on a
// mismatch, writes <name>_got.png and <name>_want.png and answers the two
// grids side by side as the failure text. Empty when they agree.
std::string compare(const Canvas &canvas, const std::vector<std::string> &want, const std::string &name,
                    const std::map<char, Color> &legend = {});

// A grid of the given size whose marked pixels are listed: for each row, the
// inclusive column ranges that are '#'.
std::vector<std::string> gridOf(int width, int height, const std::map<int, std::vector<std::pair<int, int>>> &rows);

// Writes an RGB PNG of the pixels (0x00BBGGRR words); true when written.
bool writePng(const std::string &path, const std::vector<Color> &pixels, int width, int height);

} // namespace rastertest
