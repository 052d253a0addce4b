// Timings of the graphic plot on a 1024 x 768 frame buffer: one paint of a
// curve file holding a 10,000-point polyline ("#c"), and one live-trend
// point. Prints the median of `runs` runs in milliseconds next to its
// target.
//
//   graphic_plot_bench [runs]   (default 21)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_median.h"
#include "editor/base/main.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphicp.h"
#include "editor/graphics/grsource.h"
#include "fuzz/one_file_disk.h"

using benchutil::medianMs;

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    constexpr int W = 1024, H = 768;
    std::vector<Color> frame(W * H);
    pVirtualFrameBuffer = frame.data();
    g_screenWidth = W;
    g_screenHeight = H;
    std::memset(&Pevrix, 0, sizeof Pevrix);

    // A random walk of 10,000 points across the range 0..10000 x 0..100.
    std::mt19937 generator(12345);
    std::string curve = "#r0 10000 0 100 #c 10000";
    double y = 50;
    char number[64];
    for (int k = 0; k < 10000; ++k) {
        y = std::clamp(y + static_cast<double>(static_cast<int>(generator() % 11) - 5) / 2, 0.0, 100.0);
        std::snprintf(number, sizeof number, " %d %.1f", k, y);
        curve += number;
    }
    onefile::serve(curve);

    auto plot = std::make_unique<GraphicP>();
    std::memset(plot.get(), 0, sizeof(GraphicP));
    plot->object.width = W;
    plot->object.height = H;
    plot->object.lineColor = 0x00FF0000;
    plot->object.fillColor = 0x00FFFFFF;
    GR_InitDefaultValue(plot.get());
    GraphicP *g = plot.get();

    std::printf("%-32s %10s %10s\n", "graphic plot", "ms", "target ms");
    const double paint = medianMs(runs, [&] {
        gColor = g->object.lineColor;
        gLineAttr_Width = 1;
        ungetChar = 0;
        GR_paintSource(g, 1, 4, "c.crv");
    });
    std::printf("%-32s %10.3f %10.0f\n", "paint of a 10,000-point #c", paint, 20.0);

    // Points one unit apart over the default range 0..100: the pen sweeps
    // and its window jumps every 100 points.
    GR_InitDefaultValue(g);
    g->firstPoint = 0;
    int x = 0;
    constexpr int kPoints = 1000;
    const double trend = medianMs(runs, [&] {
        for (int k = 0; k < kPoints; ++k) {
            std::snprintf(number, sizeof number, "%d;%d", static_cast<int>(generator() % 100), ++x);
            GR_drawTrendingGraph(g, number);
        }
    });
    std::printf("%-32s %10.4f %10.0f\n", "live-trend point", trend / kPoints, 1.0);
    pVirtualFrameBuffer = nullptr;
    return 0;
}
