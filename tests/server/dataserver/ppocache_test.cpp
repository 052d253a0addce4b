// PPO cache: first reads and their defaults, the user table and its
// commands, initial values, the small commands, heap 2 running full, and
// lock-free lookups beside appends.
#include "ppo_test_util.h"

#include "common/services.h"
#include "server/core/fileif_hd.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace srvtest;
using ppotest::PPOCacheTest;

namespace {

// Takes every byte of heap 2.
void fillHeap2() {
    // Sizes go 4096, 2048 and so on down to 1, each taken until it fails, so that the small gaps
    // left by large blocks are used up too. Nothing is freed here; DS_PPO_CACHE_init gives the
    // heap back.
    for (size_t chunk = 4096; chunk > 0; chunk /= 2)
        while (MU_alloc2(chunk) != nullptr) {
        }
}

} // namespace

TEST_F(PPOCacheTest, FirstReadsAnswerTheirDefaults) {
    struct Row {
        const char *name;
        const char *first;
        const char *second; // the next read
        bool entry;         // the first read made an entry
    };
    // The test names take their default from the first number after "PPO": "PPO12" gives 12, "PPO
    // 7 8" gives 7 and no number gives 0. Other OTF names start at "0" and TXFS names empty. Only
    // user 1 exists at first, so fields of user 2 or 3 answer empty and leave no entry.
    // ReadWriteActive answers 0 once and 1 from then on.
    const Row rows[] = {
        {"obrix:OTF.SCADATESTS.PPO12", "12", "12", true},
        {"obrix:OTF.SCADATESTS.PPO", "0", "0", true},
        {"obrix:OTF.SCADATESTS.PPO 7 8", "7", "7", true},
        {"obrix:OTF.Fresh", "0", "0", true},
        {"obrix:TXFS.Fresh", "", "", true},
        {"obrix:TXFS.PSW_USERNAME[1]", "Admin", "Admin", true},
        {"obrix:TXFS.PSW_USERLEVEL[1]", "4", "4", true},
        {"obrix:TXFS.PSW_USERPASWD[1]", ppotest::kDefaultPassword, ppotest::kDefaultPassword, true},
        {"obrix:TXFS.PSW_USERMAXINDEX", "1", "1", false},
        {"obrix:TXFS.PSW_USERNAME[2]", "", "", false},
        {"obrix:TXFS.PSW_USERPASWD[3]", "", "", false},
        {"obrix:TXFS.PSW_USERLEVEL[x]", "", "", false},
        {"d:DRIV_INST_VAR.ReadWriteActive", "0", "1", true},
        {"plc:Other", "0", "0", true},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(read(row.name), row.first) << row.name;
        // Looked up between the two reads, so that it shows what the first one did; the lookup
        // itself adds nothing.
        EXPECT_EQ(hasEntry(row.name), row.entry) << row.name;
        EXPECT_EQ(read(row.name), row.second) << row.name;
    }
    // log() closes the log file before reading it, so it comes after the reads whose lines are
    // checked.
    const std::string text = log();
    EXPECT_NE(text.find("DS_PPO_CACHE: Add PPO \"obrix:OTF.Fresh\" = \"0\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DRIVER_READ_WRITE_ACTIVE_PPO readVal init at 1 for [d:DRIV_INST_VAR.ReadWriteActive]\n"),
              std::string::npos);
    // The entry is logged like others, but with stars in place of the password.
    EXPECT_NE(text.find("DS_PPO_CACHE: Add PPO \"obrix:TXFS.PSW_USERPASWD[1]\" = \"****\"\n"), std::string::npos);
    EXPECT_EQ(text.find(ppotest::kDefaultPassword), std::string::npos) << "the password reached the log";
}

TEST_F(PPOCacheTest, WritesStoreAndOverwriteCutTo255Characters) {
    EXPECT_EQ(write("obrix:OTF.W", "one"), 1);
    EXPECT_EQ(read("obrix:OTF.W"), "one");
    // 255 characters and the closing zero fill a value buffer of 256. The cut is silent, as the
    // write still answers 1.
    EXPECT_EQ(write("obrix:OTF.W", std::string(300, 'v')), 1);
    EXPECT_EQ(read("obrix:OTF.W"), std::string(255, 'v'));
    EXPECT_EQ(write("obrix:TXFS.PSW_USERPASWD[1]", "hidden-1"), 1);
    EXPECT_EQ(read("obrix:TXFS.PSW_USERPASWD[1]"), "hidden-1");
    // A null name or value is answered like a success, so the result 1 does not prove that
    // something was stored.
    EXPECT_EQ(DS_PPO_CACHE_writeVal(nullptr, "x"), 1);
    EXPECT_EQ(DS_PPO_CACHE_writeVal("obrix:OTF.W", nullptr), 1);
    // The user count can't be set by writing it: the write is accepted, the count stays 1 and no
    // entry hides the computed value.
    EXPECT_EQ(write("obrix:TXFS.PSW_USERMAXINDEX", "9"), 1);
    EXPECT_EQ(maxIndex(), "1");
    EXPECT_FALSE(hasEntry("obrix:TXFS.PSW_USERMAXINDEX"));
    EXPECT_EQ(log().find("hidden-1"), std::string::npos);
}

TEST_F(PPOCacheTest, UserCommandsInOrder) {
    // Slot 2 is beyond the user count of 1, so the name is dropped although the write answers 1.
    EXPECT_EQ(write("obrix:TXFS.PSW_USERNAME[2]", "Bob"), 1);
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[2]"), "");
    EXPECT_FALSE(hasEntry("obrix:TXFS.PSW_USERNAME[2]"));

    // Adding a user raises the count first of all for the reader: the same write to slot 2 that
    // was dropped above is kept below. The new user starts with a numbered name, level 0 and the
    // default password.
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_ADD", "1"), 1);
    EXPECT_EQ(maxIndex(), "2");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[2]"), "UserName_2");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERLEVEL[2]"), "0");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERPASWD[2]"), ppotest::kDefaultPassword);
    EXPECT_EQ(write("obrix:TXFS.PSW_USERNAME[2]", "Bob"), 1);
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[2]"), "Bob");

    // Growing from 2 to 4 fills slots 3 and 4 with default users and leaves Bob alone.
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_SETSIZE", "4"), 1);
    EXPECT_EQ(maxIndex(), "4");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[3]"), "UserName_3");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[4]"), "UserName_4");

    EXPECT_EQ(write("obrix:TXFS.PSW_USERNAME[4]", "Dora"), 1);
    EXPECT_EQ(write("obrix:TXFS.PSW_USERLEVEL[4]", "3"), 1);
    // The slots hold Admin, Bob, UserName_3 and Dora. The last user moves into the gap with all
    // her fields, so Dora and her level 3 are now in slot 2, slot 3 is untouched and slot 4 is
    // empty. The order of users is therefore not kept.
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_DEL", "2"), 1);
    EXPECT_EQ(maxIndex(), "3");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[2]"), "Dora");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERLEVEL[2]"), "3");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[3]"), "UserName_3");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[4]"), "");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERLEVEL[4]"), "");

    // User 1 can't be deleted, and a size of 1 is ignored as well, so the count stays 3.
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_DEL", "1"), 1);
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_SETSIZE", "1"), 1);
    EXPECT_EQ(maxIndex(), "3");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[1]"), "Admin");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[3]"), "UserName_3");

    // Deleting the last user only empties its slot; shrinking drops users
    // from the end.
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_DEL", "3"), 1);
    EXPECT_EQ(maxIndex(), "2");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[3]"), "");
    // Growing again gives slot 3 a default user, which the next shrink has to drop while Dora
    // stays.
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_SETSIZE", "3"), 1);
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[3]"), "UserName_3");
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_SETSIZE", "2"), 1);
    EXPECT_EQ(maxIndex(), "2");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[3]"), "");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[2]"), "Dora");
}

TEST_F(PPOCacheTest, BadCommandValuesAndUserIndicesChangeNothing) {
    // Three users, so that slots 2 and 3 are real targets which a misread index could hit.
    ASSERT_EQ(write("obrix:TXFS.PSW_USER_SETSIZE", "3"), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_SETSIZE", "2000000000"), 1);
    // The size must be refused before any user is made; a loop over two billion users would take
    // far longer than a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(maxIndex(), "3");

    // The large numbers would look valid if cut to 32 bits: 4294967296 becomes 0 and 4294967298
    // becomes 2, an existing user. Others lie just past a limit, such as 4 with three users or 101
    // with room for 100. The rest are malformed: trailing text, a leading zero, a sign or a
    // missing bracket.
    const std::pair<const char *, const char *> writes[] = {
        {"obrix:TXFS.PSW_USER_ADD", "abc"},          {"obrix:TXFS.PSW_USER_ADD", "-5"},
        {"obrix:TXFS.PSW_USER_ADD", "0"},            {"obrix:TXFS.PSW_USER_ADD", ""},
        {"obrix:TXFS.PSW_USER_ADD", "4294967296"},   {"obrix:TXFS.PSW_USER_ADD", "1x"},
        {"obrix:TXFS.PSW_USER_DEL", "-5"},           {"obrix:TXFS.PSW_USER_DEL", "4"},
        {"obrix:TXFS.PSW_USER_DEL", "two"},          {"obrix:TXFS.PSW_USER_DEL", "4294967298"},
        {"obrix:TXFS.PSW_USER_SETSIZE", "4294967296"}, {"obrix:TXFS.PSW_USER_SETSIZE", "-4"},
        {"obrix:TXFS.PSW_USER_SETSIZE", "101"},      {"obrix:TXFS.PSW_USER_SETSIZE", "9999999999999999999999"},
        {"obrix:TXFS.PSW_USERNAME[0]", "Zero"},      {"obrix:TXFS.PSW_USERNAME[x]", "X"},
        {"obrix:TXFS.PSW_USERNAME[4294967295]", "W"}, {"obrix:TXFS.PSW_USERNAME[4294967298]", "W"},
        {"obrix:TXFS.PSW_USERNAME[-1]", "N"},        {"obrix:TXFS.PSW_USERNAME[03]", "Z"},
        {"obrix:TXFS.PSW_USERNAME[4]", "Beyond"},    {"obrix:TXFS.PSW_USERLEVEL[2]x", "L"},
        {"obrix:TXFS.PSW_USERPASWD[", "P"},
    };
    for (const auto &w : writes) {
        // Bad input is also answered with 1, so only the count and the missing entry show that it
        // was ignored.
        EXPECT_EQ(write(w.first, w.second), 1) << w.first << "=" << w.second;
        EXPECT_EQ(maxIndex(), "3") << w.first << "=" << w.second;
        EXPECT_FALSE(hasEntry(w.first)) << w.first;
    }
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[2]"), "UserName_2");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[3]"), "UserName_3");
    // Spaces around a number are allowed. The 2 still adds a single user: the count goes from 3 to
    // 4, not to 5.
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_ADD", " 2 "), 1);
    EXPECT_EQ(maxIndex(), "4");
    EXPECT_NE(log().find("PSW_USER_SETSIZE above the 100 users of the table ignored"), std::string::npos);
}

TEST_F(PPOCacheTest, TheUserTableStopsAtOneHundred) {
    // 100 is the largest size accepted; 101 is refused in the test above.
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_SETSIZE", "100"), 1);
    EXPECT_EQ(maxIndex(), "100");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[100]"), "UserName_100");
    // A full table is not reported to the writer, who gets 1 as usual; only the log tells.
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_ADD", "1"), 1);
    EXPECT_EQ(maxIndex(), "100");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[101]"), "");
    EXPECT_FALSE(hasEntry("obrix:TXFS.PSW_USERNAME[101]"));
    EXPECT_NE(log().find("the user table is full (100 users), no user added"), std::string::npos);
}

TEST_F(PPOCacheTest, AFullHeapKeepsDefaultsAndTheUserCount) {
    // Both entries must exist before the heap is filled, as the end of the test shows that they
    // still work.
    ASSERT_EQ(write("obrix:OTF.Kept", "old"), 1);
    ASSERT_EQ(read("obrix:TXFS.PSW_USERNAME[1]"), "Admin");
    fillHeap2();

    // Unlike a bad value, a failed allocation answers 0. The count must not rise before the user's
    // entries exist, or slot 2 would count as a user without a name.
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_ADD", "1"), 0);
    EXPECT_EQ(maxIndex(), "1");
    EXPECT_EQ(write("obrix:TXFS.PSW_USER_SETSIZE", "5"), 0);
    EXPECT_EQ(maxIndex(), "1");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[2]"), "");

    // Reads still answer their default text; writes of new names fail.
    EXPECT_EQ(read("obrix:OTF.New", 0), "0");
    // Only the name of user 1 was read before the heap was filled, so the level has no entry yet
    // and takes the same path.
    EXPECT_EQ(read("obrix:TXFS.PSW_USERLEVEL[1]", 0), "4");
    EXPECT_EQ(read("obrix:OTF.SCADATESTS.PPO5", 0), "5");
    EXPECT_EQ(write("obrix:OTF.New", "x"), 0);
    EXPECT_FALSE(hasEntry("obrix:OTF.New"));
    // Existing entries take values as before.
    EXPECT_EQ(write("obrix:OTF.Kept", "new"), 1);
    EXPECT_EQ(read("obrix:OTF.Kept"), "new");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[1]"), "Admin");

    const std::string text = log();
    EXPECT_NE(text.find("\nDS_PPO_CACHE_addPPO failed create new entry in heap2 for obrix:TXFS.PSW_USERNAME[2]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("DS_PPO_CACHE_addPPO failed create new entry in heap2 for obrix:OTF.New\n"), std::string::npos);

    // A new initialisation gives the heap back.
    DS_PPO_CACHE_init();
    EXPECT_EQ(write("obrix:OTF.New", "x"), 1);
    // The entries went with the heap, so the cache starts empty after an initialisation.
    EXPECT_FALSE(hasEntry("obrix:OTF.Kept"));
}

TEST_F(PPOCacheTest, InitialValuesKeepTheirFirstLine) {
    // The lines cover a comment, a repeated name, a line without "=", a value with "=" in it, a
    // Windows line end, an empty name, overlong values and names, raw bytes and a last line
    // without a line end.
    writeFile(dir_.file("init_ppo.ini"),
              "# c\nobrix:OTF.Init=first\nobrix:OTF.Init=second\nnovalue\nobrix:OTF.Eq=a=b\r\n=noname\n\n#x=1\n"
              "obrix:OTF.Long=" + std::string(300, 'L') + "\n" + std::string(3000, 'n') + "=v\n" +
              "obrix:OTF.Bin=\x01\x02\xff\n" + "obrix:OTF.Last=end");
    // The fixture has already initialised the cache, before this file existed, so it is done again
    // to load it.
    DS_PPO_CACHE_init();
    EXPECT_EQ(read("obrix:OTF.Init"), "first");
    // The file gives only a starting value; later writes replace it as usual.
    EXPECT_EQ(write("obrix:OTF.Init", "x"), 1);
    EXPECT_EQ(read("obrix:OTF.Init"), "x");
    // The line is split at its first "=", and the carriage return is not part of the value.
    EXPECT_EQ(read("obrix:OTF.Eq"), "a=b");
    EXPECT_EQ(read("obrix:OTF.Long"), std::string(255, 'L'));
    EXPECT_EQ(read("obrix:OTF.Bin"), "\x01\x02\xff");
    EXPECT_EQ(read("obrix:OTF.Last"), "end");
    for (const char *none : {"novalue", "# c", "", "#x"}) EXPECT_FALSE(hasEntry(none)) << none;
    // The 3000-character name was cut with its line, after 2919 characters.
    EXPECT_FALSE(hasEntry(std::string(3000, 'n')));

    // DS_InitPPOfromFiles reads another file of the same form.
    writeFile(dir_.file("more.ini"), "obrix:OTF.More=1\nobrix:OTF.Init=again\n");
    DS_InitPPOfromFiles("more.ini");
    EXPECT_EQ(read("obrix:OTF.More"), "1");
    // A name that already has an entry keeps its current value, here the written x, so the file's
    // "again" has no effect.
    EXPECT_EQ(read("obrix:OTF.Init"), "x");
    // A missing file and a null name are passed over; the test only needs both calls to return.
    DS_InitPPOfromFiles("missing.ini");
    DS_InitPPOfromFiles(nullptr);
}

TEST_F(PPOCacheTest, CommandsOfCmdAndDynamicPPOFileDel) {
    EXPECT_EQ(VARN_PPOCmd(nullptr), 0);
    EXPECT_EQ(VARN_PPOCmd("COPYUSERDLLLOGTOHMIDIR"), 0);
    EXPECT_EQ(VARN_PPOCmd("unknown"), 0);
    // The log and the HMI folder are one folder here: the HMI folder's own
    // copy goes to a folder of its own.
    TempDir hmi;
    // From here on stored files and copies are looked for in the new folder, while the log stays
    // in the fixture's.
    HMI_SetDir(hmi.path().c_str());
    // Makes sure there is a log line to copy, since a first read logs the entry it adds.
    read("obrix:OTF.SomethingLogged");
    EXPECT_EQ(VARN_PPOCmd("copyScadaLogToHmiDir"), 1);
    EXPECT_TRUE(fileExists(hmi.file("VarnWebServ_log.txt")));

    const std::string dynamic = hmi.path() + "/KorvidAlrTrd/Config/DynamicPPOList.tcr";
    // The result is 0 whether there is no file, the file is kept or the file is deleted, so the
    // checks below look at the file itself.
    EXPECT_EQ(VARN_deleteDriversDynamicPPOFile(), 0);
    std::filesystem::create_directories(hmi.path() + "/KorvidAlrTrd/Config");
    writeFile(dynamic, "x\n");
    // With the setting off the file is left alone; the same call deletes it once the setting is
    // on.
    app.dynamicPPOFile_enable = 0;
    EXPECT_EQ(VARN_deleteDriversDynamicPPOFile(), 0);
    EXPECT_TRUE(fileExists(dynamic));
    app.dynamicPPOFile_enable = 1;
    EXPECT_EQ(VARN_deleteDriversDynamicPPOFile(), 0);
    EXPECT_FALSE(fileExists(dynamic));
}

TEST_F(PPOCacheTest, TestSleepCommandSleepsTheGivenTime) {
    const auto start = std::chrono::steady_clock::now();
    // The write itself sleeps, in milliseconds, so it returns only after the time has passed.
    EXPECT_EQ(write("obrix:OTF.SCADATESTS.PPOSLEEP", "120"), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
    // Zero, negative, non-numeric and far too large values must return at once and still answer 1.
    for (const char *value : {"0", "-3", "x", "99999999999"}) {
        const auto again = std::chrono::steady_clock::now();
        EXPECT_EQ(write("obrix:OTF.SCADATESTS.PPOSLEEP", value), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(100)) << value;
    }
    // The name is a command and not a variable, so nothing is stored under it.
    EXPECT_FALSE(hasEntry("obrix:OTF.SCADATESTS.PPOSLEEP"));
}

// Lookups walk the list without the cache lock while other threads append;
// every entry found is complete. A first read and a write of one name race:
// the name gets one entry, so the write is what reads see afterwards.
TEST_F(PPOCacheTest, LookupsBesideAppendsSeeCompleteEntries) {
    constexpr int kNames = 200;
    // Holds all three threads until they exist, so that they run at the same time and not one
    // after another.
    std::atomic<bool> go{false};
    std::atomic<int> torn{0};
    auto appender = [&](int parity) {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kNames; ++i) {
            const std::string name = "obrix:TXFS.C" + std::to_string(i);
            // Thread a writes the even names and reads the odd ones, and thread b does the
            // reverse. For C10, a writes "v10" while b may be making the empty default entry of
            // its first read.
            if (i % 2 == parity)
                DS_PPO_CACHE_writeVal(name.c_str(), ("v" + std::to_string(i)).c_str());
            else
                DS_PPO_CACHE_readVal(name.c_str(), std::string(256, '\0').data());
        }
    };
    auto looker = [&] {
        while (!go.load()) std::this_thread::yield();
        for (int round = 0; round < 20; ++round)
            for (int i = 0; i < kNames; ++i) {
                char value[256];
                const std::string name = "obrix:TXFS.C" + std::to_string(i);
                // A missing entry and an empty one are both allowed, as the first read of a TXFS
                // name stores an empty value. Otherwise the text must be the whole value that
                // belongs to the name.
                if (DS_PPO_CACHE_lookup(name.c_str(), value) == 1 && value[0] != '\0' &&
                    std::string(value) != "v" + std::to_string(i))
                    ++torn;
            }
    };
    std::thread a(appender, 0), b(appender, 1), c(looker);
    go = true;
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(torn.load(), 0);
    // Written after the threads have ended, the stored file lists the entries one per line, so a
    // name entered twice would appear twice.
    ASSERT_EQ(VARN_writeFileStoredPPOs(), 1);
    const std::string text = stored();
    for (int i = 0; i < kNames; ++i) {
        const std::string name = "obrix:TXFS.C" + std::to_string(i);
        // The line break before and the "=" after the name keep C1 from being counted in the line
        // of C10.
        EXPECT_EQ(countOf(text, "\n" + name + "="), 1u) << name;
        if (i % 2 == 0) {
            // The written value must win over the empty default, whichever thread reached the name
            // first.
            EXPECT_EQ(read(name), "v" + std::to_string(i));
        }
    }
}
