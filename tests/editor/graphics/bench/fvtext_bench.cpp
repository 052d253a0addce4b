// Timings of the table text of viewers: the layout parse of a text of
// 10,000 rows of 8 fields (escaped TABs and LFs, about 600 KiB) and the
// lookup of a cell of its last row, which scans the whole text. Prints the
// median of `runs` runs in milliseconds.
//
//   fvtext_bench [runs]   (default 21)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_median.h"
#include "editor/graphics/fvtext.h"

namespace {

using benchutil::medianMs;

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    constexpr int kRows = 10000;
    std::string text = "#sp;0;10;20;35;50;65;80;90\\n";
    for (int r = 0; r < kRows; ++r) {
        for (int f = 0; f < 8; ++f) text += "cell" + std::to_string(r * 8 + f) + (f < 7 ? "\\t" : "\\n");
    }
    FvLayout layout{};
    char out[256];
    const double parse = medianMs(runs, [&] { FV_parseString(&layout, text.c_str(), false); });
    const double lookup = medianMs(runs, [&] { FV_getItemAtText(&layout, text.c_str(), false, out, kRows - 1, 7); });
    std::printf("parse %d rows: %.2f ms (rows %d, columns %d)\n", kRows, parse, layout.rowCount, layout.columnCount);
    std::printf("last cell: %.2f ms (\"%s\")\n", lookup, out);
    return layout.rowCount == kRows && std::string(out) == "cell" + std::to_string(kRows * 8 - 1) ? 0 : 1;
}
