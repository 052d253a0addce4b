// The pool of 30 mutexes, in a process of its own: nothing else has taken
// any of them.
#include "server/core/logger.h"
#include "server/core/lvsystem.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

using namespace srvtest;

TEST(MutexPool, ThirtyAreHandedOutThe31stIsRefusedAndLogged) {
    TempDir dir;
    std::string log = setUpLogger(dir.path()); // takes the first mutex, the logger's
    ASSERT_NE(hSCADA_LOGGERMutex, nullptr);

    SysMutexHandle handles[SYS_MAX_NUMBER_MUTEX] = {};
    handles[0] = hSCADA_LOGGERMutex;
    for (int i = 1; i < SYS_MAX_NUMBER_MUTEX; ++i) {
        ASSERT_EQ(SYS_createMutex(&handles[i]), 1) << i;
        ASSERT_NE(handles[i], nullptr);
        for (int j = 0; j < i; ++j) ASSERT_NE(handles[i], handles[j]);
    }
    SysMutexHandle extra = handles[1];
    EXPECT_EQ(SYS_createMutex(&extra), 0);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(SYS_createMutex(nullptr), 0);
    log_closeFile();
    EXPECT_EQ(countOf(readFile(log), " Error during SYS_createMutex MAX_NUMBER_MUTEX reached ! \n"), 1u);

    // Every handed-out mutex still works.
    for (SysMutexHandle h : handles) {
        EXPECT_EQ(SYS_lockMutex(h, SYS_WAIT_FOREVER), SYS_LOCK_OK);
        EXPECT_EQ(SYS_unlockMutex(h), SYS_LOCK_OK);
    }
}
