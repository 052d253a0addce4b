// Loaders for the painter kinds a converted page may hold before their own
// painters exist: the common body, and the point tail of polygons and
// polylines. Enough for the page reader to take a converted page whole.
#pragma once

#include "editor/base/main.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/teqif.h"
#include "editor/base/mutil.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/runtime_test_util.h"
#include "editor/runtime/tcrif.h"

#include <gtest/gtest.h>

namespace cdstest {

struct LoadedBody {
    VadObject object;
    MPainter painter;
};

template <bool kPoints> void bodyLoader(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    auto *p = reinterpret_cast<LoadedBody *>(OB_LoadObj(sizeof(LoadedBody), &index));
    if (p == nullptr) return;
    copyProperies(&p->object, defaults);
    p->object.notify = OB_SquareNotify;
    if (MP_loadMPainter(handle, &p->object, &p->painter) != 0 || !kPoints) return;
    const int32_t count = readMultibyteInt(handle);
    for (int32_t i = 0; i < count; ++i) {
        int16_t x, y;
        if (readPair(handle, &x, &y) == 0) {
            Pevrix.vad_errno = -1;
            return;
        }
    }
}

inline void registerLaterLoaders() {
    PA_registerPainterLoader("TextFieldP", bodyLoader<false>);
    PA_registerPainterLoader("XOvalP", bodyLoader<false>);
    PA_registerPainterLoader("XPolygoneP", bodyLoader<true>);
    PA_registerPainterLoader("XPolylineP", bodyLoader<true>);
}

// The runtime set up for converting pages: heap 3, the TCR tables and a
// fresh converter state in mode 2, the painter loaders (with the stand-in
// loaders above) and an empty PPO list; the tear-down forgets them again.
class ConverterRuntime : public rttest::Runtime {
  protected:
    void SetUp() override {
        Runtime::SetUp();
        MU_init3();
        TCR_reset();
        Pevrix.codesysMode = 2;
        Pevrix.vad_cache = 1;
        CDS_clearAll();
        ASSERT_NE(CDS_initCodesysStruct(), nullptr);
        PA_registerPainterLoaders();
        registerLaterLoaders();
        PPO_destroyList();
        HT_isInitialized = 1;
    }
    void TearDown() override {
        OB_DeleteAllObjects();
        HT_isInitialized = 0;
        CDS_clearAll();
        Pevrix.codesysMode = 0;
        Runtime::TearDown();
    }
};

} // namespace cdstest
