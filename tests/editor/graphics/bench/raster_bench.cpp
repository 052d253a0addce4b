// Timings of the raster driver on a 1024 x 768 frame buffer: a full fill,
// 10,000 random lines, a 200-vertex polygon and a full-screen BLT_Image,
// each without and with a clipping list of 4 rectangles. Prints the median
// of `runs` runs in milliseconds next to its target.
//
//   raster_bench [runs]   (default 21)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "bench_median.h"
#include "editor/graphics/blt.h"
#include "editor/graphics/graphdrv.h"

namespace {

using benchutil::medianMs;

} // namespace

int main(int argc, char **argv) {
    // Text that does not read as a number gives 0 and is raised to 1, because medianMs takes the
    // middle element of its times and needs at least one.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    constexpr int W = 1024, H = 768;
    std::vector<Color> frame(W * H), image(W * H, 0x00336699);
    pVirtualFrameBuffer = frame.data();
    g_screenWidth = W;
    g_screenHeight = H;

    // The fixed seed gives the same lines on every start, so timings from separate starts can be
    // compared.
    std::mt19937 generator(12345);
    std::vector<int> lines(4 * 10000);
    // Each step fills one end point, x then y; the line benchmark takes four values, two end
    // points, per line.
    for (size_t k = 0; k < lines.size(); k += 2) {
        lines[k] = static_cast<int>(generator() % W);
        lines[k + 1] = static_cast<int>(generator() % H);
    }
    std::vector<int16_t> xs(200), ys(200);
    for (int k = 0; k < 200; ++k) {
        const double a = 2 * M_PI * k / 200;
        // Alternating radii make a concave star, and its lowest point stays within 384 + 380 =
        // 764, inside the 768 rows.
        const double r = (k % 2 == 0 ? 380 : 300);
        xs[k] = static_cast<int16_t>(512 + r * std::cos(a));
        ys[k] = static_cast<int16_t>(384 + r * std::sin(a));
    }
    ClipRect rects[4] = {{0, 0, 511, 383}, {512, 0, 511, 383}, {0, 384, 511, 383}, {512, 384, 511, 383}};
    UVector clip;
    V_init(&clip);
    // The loop variable is a reference, so the list is given the addresses of array elements that
    // live until main ends, not of a loop copy.
    for (ClipRect &r : rects) V_addElement(&clip, &r);

    struct Bench {
        const char *name;
        double target;
        std::function<void()> work;
    } benches[] = {
        {"fill 1024x768", 2, [] { G_FillRect(0, 0, W, H, 0x112233); }},
        {"10,000 random lines", 50,
         [&] {
             for (size_t k = 0; k < lines.size(); k += 4)
                 G_DrawLine(lines[k], lines[k + 1], lines[k + 2], lines[k + 3], 0x445566);
         }},
        {"200-vertex polygon", 5, [&] { G_FillPolygon(xs.data(), ys.data(), 200, 0, 0, 0x778899); }},
        {"full-screen BLT_Image", 2, [&] { BLT_Image(0, 0, W, H, image.data(), W, H); }},
    };
    std::printf("%-24s %12s %12s %10s\n", "raster", "no clip ms", "4 clips ms", "target ms");
    for (const Bench &bench : benches) {
        // The clipping list is global to the driver. Without this reset, the plain pass of every
        // benchmark after the first would still run with the four rectangles.
        G_setClippingRegionsListPointer(nullptr);
        const double plain = medianMs(runs, bench.work);
        G_setClippingRegionsListPointer(&clip);
        const double clipped = medianMs(runs, bench.work);
        // The target is only printed for comparison; a slow result does not change the exit code.
        std::printf("%-24s %12.3f %12.3f %10.0f\n", bench.name, plain, clipped, bench.target);
    }
    G_setClippingRegionsListPointer(nullptr);
    V_removeAllElements(&clip, nullptr);
    pVirtualFrameBuffer = nullptr;
    return 0;
}
