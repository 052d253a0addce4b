// A curve text run by a graphic plot of random box: the input as a value
// ("#!crv" and the text) and as a curve file, drawn into a 64 x 48 frame
// buffer between guard words. No fault, nothing written outside the buffer,
// and the parse state back at rest after each run.
#include "editor/base/korvidlink.h"
#include "editor/base/main.h"
#include "editor/graphics/curve.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphicp.h"
#include "one_file_disk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 48, kGuard = 64;
constexpr Color kGuardWord = 0x5A5A5A5A;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::memset(&Pevrix, 0, sizeof Pevrix);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    std::vector<Color> frame(kGuard + kWidth * kHeight + kGuard, kGuardWord);
    Color *screen = frame.data() + kGuard;
    std::fill_n(screen, kWidth * kHeight, 0x00ABCDEF);
    pVirtualFrameBuffer = screen;
    std::vector<Color> device(kWidth * kHeight);
    g_deviceScreen = device.data();
    g_screenWidth = kWidth;
    g_screenHeight = kHeight;

    // The plot's box from the first four bytes: around and across the
    // buffer, narrower than its inset too.
    auto plot = std::make_unique<GraphicP>();
    std::memset(plot.get(), 0, sizeof(GraphicP));
    plot->object.x = static_cast<int16_t>(static_cast<int8_t>(data[0]));
    plot->object.y = static_cast<int16_t>(static_cast<int8_t>(data[1]));
    plot->object.width = static_cast<int16_t>(data[2]);
    plot->object.height = static_cast<int16_t>(data[3]);
    plot->object.lineColor = 0x00112233;
    plot->object.fillColor = 0x00445566;
    GR_InitDefaultValue(plot.get());
    const std::string text(reinterpret_cast<const char *>(data + 4), size - 4);

    gColor = plot->object.lineColor;
    gLineAttr_Width = 1;
    gLineAttr_Style = 0;
    ungetChar = 0;
    CRV_resetNesting();
    const int stream = SBISL_openStringBuffer(text.c_str());
    if (stream != 0) {
        parseFileHan(plot.get(), stream);
        SBISL_close(stream);
    }
    ungetChar = 0;
    onefile::serve(text);
    parseFile(plot.get(), "c.crv");
    if (onefile::g_open || isRecursion != 0) std::abort();

    for (int k = 0; k < kGuard; ++k)
        if (frame[k] != kGuardWord || frame[kGuard + kWidth * kHeight + k] != kGuardWord) std::abort();
    pVirtualFrameBuffer = nullptr;
    g_deviceScreen = nullptr;
    return 0;
}
