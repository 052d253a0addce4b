// The runtime that converted pages are converted in and loaded by, with
// the real painter loaders.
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

// The runtime set up for converting pages: heap 3, the TCR tables and a
// fresh converter state in mode 2, the painter loaders and an empty PPO
// list; the tear-down forgets them again.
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
