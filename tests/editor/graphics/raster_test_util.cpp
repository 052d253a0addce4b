/*
 * Gives the raster tests a frame buffer in memory and checks its pixels against grids of
 * characters. While a Canvas lives, the driver's global target and screen size refer to it, so two
 * must not overlap: the end of one takes the target from the other. compare reads the canvas as
 * text through charOf; on a mismatch it turns the wanted text back into colours with colourOf and
 * hands both pictures to writePng.
 */
#include "raster_test_util.h"

#include <cstdio>
#include <filesystem>
#include <zlib.h>

#include "editor/graphics/graphdrv.h"

namespace rastertest {

Canvas::Canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, kFill) {
    pVirtualFrameBuffer = pixels_.data();
    g_screenWidth = width;
    g_screenHeight = height;
    G_setClippingRegionsListPointer(nullptr);
}

Canvas::~Canvas() {
    // The body runs before pixels_ is freed, so the driver holds no pointer into the buffer
    // afterwards.
    if (G_getTemporaryFrameBufferPtr() != nullptr) G_setTemporaryFrameBufferPtr(nullptr, 0, 0);
    pVirtualFrameBuffer = nullptr;
    g_screenWidth = 1024;
    g_screenHeight = 768;
    G_setClippingRegionsListPointer(nullptr);
}

namespace {

char charOf(Color colour, const std::map<char, Color> &legend) {
    if (colour == kFill) return '.';
    if (colour == kInk) return '#';
    // The map is walked in character order, so of two characters with one colour the lower is
    // shown.
    for (const auto &[c, value] : legend)
        if (value == colour) return c;
    return '?';
}

// A character outside the legend, '.' and '?' included, counts as background.
Color colourOf(char c, const std::map<char, Color> &legend) {
    if (c == '#') return kInk;
    const auto found = legend.find(c);
    return found != legend.end() ? found->second : kFill;
}

void put32(std::string &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts the data alone, the CRC covers type and data: 13 and 17 bytes for IHDR.
void chunk(std::string &out, const char *type, const std::string &data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()))));
}

} // namespace

std::vector<std::string> Canvas::grid(const std::map<char, Color> &legend) const {
    std::vector<std::string> rows;
    for (int y = 0; y < height_; ++y) {
        std::string row;
        for (int x = 0; x < width_; ++x) row += charOf(at(x, y), legend);
        rows.push_back(row);
    }
    return rows;
}

bool writePng(const std::string &path, const std::vector<Color> &pixels, int width, int height) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter byte, 0 for none.
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const Color c = pixels[static_cast<size_t>(y) * width + x];
            // Red is the lowest byte: 0x00ABCDEF is written as EF CD AB.
            raw += static_cast<char>(c & 0xFF);
            raw += static_cast<char>((c >> 8) & 0xFF);
            raw += static_cast<char>((c >> 16) & 0xFF);
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
                 static_cast<uLong>(raw.size())) != Z_OK)
        return false;
    // compress has put the real size into size; the rest of the bound is cut off.
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    // The explicit length keeps the three zero bytes, at which a plain literal would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose comes first, so the file is closed even after a short write.
    return std::fclose(file) == 0 && written;
}

std::string compare(const Canvas &canvas, const std::vector<std::string> &want, const std::string &name,
                    const std::map<char, Color> &legend) {
    const std::vector<std::string> got = canvas.grid(legend);
    if (got == want) return "";
    std::vector<Color> gotPixels, wantPixels;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            gotPixels.push_back(canvas.at(x, y));
            // Places the wanted grid lacks count as '.', so a short grid is not read past its end.
            const char c = y < static_cast<int>(want.size()) && x < static_cast<int>(want[y].size()) ? want[y][x] : '.';
            wantPixels.push_back(colourOf(c, legend));
        }
    std::error_code ignored;
    std::filesystem::create_directories("raster_failures", ignored);
    writePng("raster_failures/" + name + "_got.png", gotPixels, canvas.width(), canvas.height());
    writePng("raster_failures/" + name + "_want.png", wantPixels, canvas.width(), canvas.height());
    std::string text = name + ": got | want\n";
    for (size_t y = 0; y < std::max(got.size(), want.size()); ++y)
        text += (y < got.size() ? got[y] : "") + " | " + (y < want.size() ? want[y] : "") + "\n";
    return text;
}

// Ranges include both ends, {2, 4} marking columns 2, 3 and 4; rows and columns must lie inside
// the given size, as nothing checks them.
std::vector<std::string> gridOf(int width, int height, const std::map<int, std::vector<std::pair<int, int>>> &rows) {
    std::vector<std::string> grid(height, std::string(width, '.'));
    for (const auto &[y, ranges] : rows)
        for (const auto &[from, to] : ranges)
            for (int x = from; x <= to; ++x) grid[y][x] = '#';
    return grid;
}

} // namespace rastertest
