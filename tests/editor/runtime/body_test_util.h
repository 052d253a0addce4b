// The fixture of the tests of conditions, lists and the common painter part:
// the reader's fixture with "BodyP" registered, no stand-in calls or
// answers, and the message-box page of a fresh library. The containers stay
// as the process has them: a test that needs them runs in a child.
#pragma once

#include "common/stringcmp.h"
#include "editor/call_record.h"
#include "editor/runtime/body_pages.h"
#include "editor/runtime/reader_test_util.h"
#include "editor/runtime/startpage.h"

namespace bodytest {

class BodyTest : public vadtest::ReaderTest {
  protected:
    void SetUp() override {
        vadtest::ReaderTest::SetUp();
        registerBodyPainter();
        SI_clearCalls();
        SI_clearAnswers();
        VM_setHasTCR(0);
        safe_strncpy(VadMsgBoxFileName, "MsgBox.vad", sizeof VadMsgBoxFileName);
    }
    void TearDown() override {
        SI_clearAnswers();
        VM_setHasTCR(0);
        vadtest::ReaderTest::TearDown();
    }
};

} // namespace bodytest
