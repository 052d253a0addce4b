// Stored variables: "TXFS_PPO_List.txt" written through its temporary file
// and read back at the start; what is never written; and that no file road
// but the configuration road opens it.
#include "ppo_test_util.h"

#include "fuzz/ppofiles_run.h"
#include "server/core/fileif_hd.h"

#include <filesystem>
#include <regex>
#include <sys/stat.h>

using namespace srvtest;
using ppotest::PPOCacheTest;
using ppotest::storedEntries;

namespace {

using Lines = std::vector<std::string>;

// The six header lines with fixed values, put before hand-made entries. Reading does not depend on
// them: one test below reads a file without any header.
const char kHeader[] = "#!-- SCADA OBRIX-FILE-STORED-PPO FILE GENERATED FROM SCADA Web Server on 01.02.2024 10:11:12\n"
                       "#!-- Start OBRIX-FILE-STORED-PPO File\n#!-- VERSION = 1\n#!-- TYPE = 1\n#!-- TS = 1f\n\n";

} // namespace

// Entries come out in the order in which their names entered the cache, so A stays first although
// its value changed to 3 later. The file holds only names with the TXFS prefix, and of the users
// only those within the current count.
TEST_F(PPOCacheTest, StoredFileHasItsHeaderAndOneLinePerStoredName) {
    write("obrix:TXFS.A", "1");
    write("obrix:OTF.NotStored", "2");
    write("obrix:TXFS.B", "two words");
    // A read is enough to bring a user field into the cache: the name is never written here, yet
    // the file shows it as Admin. User 1's level is neither read nor written and does not appear.
    read("obrix:TXFS.PSW_USERNAME[1]");
    write("obrix:TXFS.PSW_USERPASWD[1]", "pw1");
    write("obrix:TXFS.A", "3");
    // Raising the count to 3 creates the default fields of users 2 and 3. Lowering it to 2 on the
    // next line then keeps user 3 out of the file, while user 2 appears with all three fields.
    write("obrix:TXFS.PSW_USER_SETSIZE", "3");
    write("obrix:TXFS.PSW_USER_SETSIZE", "2"); // user 3's fields stay in the cache
    read("obrix:TXFS.PSW_USER_ADD");           // a command name, never stored
    write("obrix:TXFS." + std::string(246, 'x'), "long name"); // 257 characters
    // The prefix "obrix:TXFS." has 11 characters, so this name has 256 and is the longest one
    // written; the name above, with 257, is left out.
    write("obrix:TXFS." + std::string(245, 'y'), "longest name");
    // Only the value 1 triggers the write. With 2 there is still no file, which the next check
    // confirms.
    write("obrix:TXFS.WRITESFPPOFILE_NOW", "2");
    EXPECT_FALSE(fileExists(storedPath()));
    write("obrix:TXFS.WRITESFPPOFILE_NOW", "1");

    const std::string text = stored();
    const Lines all = lines(text);
    ASSERT_GE(all.size(), 6u) << text;
    EXPECT_TRUE(std::regex_match(all[0], std::regex("#!-- SCADA OBRIX-FILE-STORED-PPO FILE GENERATED FROM SCADA Web "
                                                    "Server on [0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << all[0];
    EXPECT_EQ(all[1], "#!-- Start OBRIX-FILE-STORED-PPO File");
    EXPECT_EQ(all[2], "#!-- VERSION = 1");
    EXPECT_EQ(all[3], "#!-- TYPE = 1");
    EXPECT_TRUE(std::regex_match(all[4], std::regex("#!-- TS = [0-9a-f]+"))) << all[4];
    EXPECT_EQ(all[5], "");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(storedEntries(text), (Lines{"obrix:TXFS.A=3", "obrix:TXFS.B=two words",
                                          "obrix:TXFS.PSW_USERNAME[1]=Admin", "obrix:TXFS.PSW_USERPASWD[1]=pw1",
                                          "obrix:TXFS.PSW_USERNAME[2]=UserName_2",
                                          "obrix:TXFS.PSW_USERPASWD[2]=" + std::string(ppotest::kDefaultPassword),
                                          "obrix:TXFS.PSW_USERLEVEL[2]=0",
                                          "obrix:TXFS." + std::string(245, 'y') + "=longest name"}));
    EXPECT_FALSE(fileExists(configDir() + "/" + VARN_STORED_PPO_TEMP_FILE));
    EXPECT_NE(log().find("VARN_writeFileStoredPPOs() [ TXFS_PPO_List.txt ]\n"), std::string::npos);
}

// One entry must stay one line. In values each CR and each LF turns into a blank, so
// "cr\rhere\r\n" ends in two blanks. Names with CR, LF or '=' are skipped entirely, since they
// could not be read back as the same name: "E=q" with value 1 would return as E with value "q=1".
TEST_F(PPOCacheTest, StoredValuesAndNamesCannotMakeLines) {
    write("obrix:TXFS.V", "a\nobrix:TXFS.PSW_USERPASWD[1]=x");
    write("obrix:TXFS.R", "cr\rhere\r\n");
    write("obrix:TXFS.N\nobrix:TXFS.M", "1");
    write("obrix:TXFS.E=q", "1");
    VARN_writeFileStoredPPOs();
    EXPECT_EQ(storedEntries(stored()), (Lines{"obrix:TXFS.V=a obrix:TXFS.PSW_USERPASWD[1]=x", "obrix:TXFS.R=cr here  "}));
    const std::string text = log();
    // The name is logged with its line feed replaced as well, so it cannot start a log line of its
    // own either.
    EXPECT_NE(text.find("VARN_writeFileStoredPPOs skips PPO whose name holds CR, LF or '=' [obrix:TXFS.N obrix:TXFS.M]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("skips PPO whose name holds CR, LF or '=' [obrix:TXFS.E=q]"), std::string::npos);

    // Read back, the value stays one value.
    DS_PPO_CACHE_init();
    VARN_readFileStoredPPONUpdateObrixPPOs();
    EXPECT_EQ(read("obrix:TXFS.V"), "a obrix:TXFS.PSW_USERPASWD[1]=x");
    // The password text inside the value of V must not take effect as an entry when the file is
    // read, so user 1 keeps the default password.
    EXPECT_EQ(read("obrix:TXFS.PSW_USERPASWD[1]"), ppotest::kDefaultPassword);
}

TEST_F(PPOCacheTest, AFailedWriteLeavesTheOldFile) {
    const std::string old = std::string(kHeader) + "obrix:TXFS.Old=1\n";
    // Put in place after the cache was set up and never read, so Old exists on disk only. It can
    // tell an untouched file from a rewritten one.
    writeFile(storedPath(), old);
    write("obrix:TXFS.New", "2");

    // A folder holds the temporary name: the write fails before the rename.
    const std::string temp = configDir() + "/" + VARN_STORED_PPO_TEMP_FILE;
    // A directory cannot be opened for writing. The final name is only replaced by the rename
    // after a complete write, so the old file has to survive.
    std::filesystem::create_directory(temp);
    EXPECT_EQ(VARN_writeFileStoredPPOs(), 0);
    EXPECT_EQ(stored(), old);
    EXPECT_TRUE(std::filesystem::is_directory(temp));
    EXPECT_NE(log().find("VARN_writeFileStoredPPOs() cannot write [ ~TXFS_PPO_List.txt ]"), std::string::npos);
    // The command that asked for it answers the failure, at every debug
    // level with its line in the log.
    VARN_setDebugLevel(0);
    EXPECT_EQ(write("obrix:TXFS.WRITESFPPOFILE_NOW", "1"), 0);
    // Two lines: one from the direct call above at the normal debug level, one from the command at
    // level 0.
    EXPECT_EQ(countOf(log(), "VARN_writeFileStoredPPOs() cannot write [ ~TXFS_PPO_List.txt ]"), 2u);
    VARN_setDebugLevel(3);
    std::filesystem::remove(temp);
    EXPECT_EQ(stored(), old);

    // No configuration folder: made, then written.
    std::filesystem::remove_all(dir_.path() + "/KorvidAlrTrd");
    EXPECT_EQ(write("obrix:TXFS.WRITESFPPOFILE_NOW", "1"), 1);
    EXPECT_EQ(storedEntries(stored()), Lines{"obrix:TXFS.New=2"});
    // Switched off, the command writes nothing and has nothing to report.
    app.varnFileStoredPPO_enable = 0;
    // The command answers 1 when the feature is off, although the write function itself returns 0
    // in that case, as the next test shows. The command must therefore tell "switched off" from
    // "failed".
    EXPECT_EQ(write("obrix:TXFS.WRITESFPPOFILE_NOW", "1"), 1);
}

TEST_F(PPOCacheTest, SwitchedOffStoredFileIsNeitherReadNorWritten) {
    const std::string old = std::string(kHeader) + "obrix:TXFS.Old=1\n";
    writeFile(storedPath(), old);
    app.varnFileStoredPPO_enable = 0;
    VARN_readFileStoredPPONUpdateObrixPPOs();
    // Looks into the cache directly instead of reading the name, so the check does not go through
    // the read path.
    EXPECT_FALSE(hasEntry("obrix:TXFS.Old"));
    write("obrix:TXFS.New", "2");
    write("obrix:TXFS.WRITESFPPOFILE_NOW", "1");
    EXPECT_EQ(VARN_writeFileStoredPPOs(), 0);
    EXPECT_EQ(stored(), old);
}

// What is already in the cache wins over the file, and within the file the first line of a name
// wins: Note stays fromInit and Other stays x.
TEST_F(PPOCacheTest, ReadingTheStoredFileKeepsEarlierEntriesAndCountsUsers) {
    writeFile(dir_.file("init_ppo.ini"), "obrix:TXFS.Note=fromInit\n");
    DS_PPO_CACHE_init();
    write("obrix:TXFS.PSW_USER_SETSIZE", "2");
    // The user lines come out of order and with a repeat. Index 4 raises the count from 2 to 4,
    // index 150 does not raise it, and user 2, absent from the file, keeps its default name.
    writeFile(storedPath(),
              std::string(kHeader) +
                  "obrix:TXFS.Note=stored\n"
                  "obrix:TXFS.Other=x\n"
                  "obrix:TXFS.Other=y\n"
                  "#!-- obrix:TXFS.Comment=1\n"
                  "=obrix:TXFS.NoName\n"
                  "obrix:TXFS.NoEqual\n"
                  "plain=no prefix\n"
                  "obrix:OTF.Mixed=obrix:TXFS.\n"
                  "obrix:TXFS.PSW_USERNAME[4]=Dan\n"
                  "obrix:TXFS.PSW_USERNAME[3]=Cy\n"
                  "obrix:TXFS.PSW_USERNAME[150]=Far\n"
                  "obrix:TXFS.PSW_USERNAME[4]=Dan\n"
                  "obrix:TXFS.PSW_USER_ADD=1\n"
                  "obrix:TXFS.WRITESFPPOFILE_NOW=1\n"
                  "obrix:TXFS.PSW_USERMAXINDEX=7\n"
                  "obrix:TXFS.Crlf=v\r\n"
                  "obrix:TXFS." + std::string(245, 'n') + "=long name\n"
                  "obrix:TXFS.LongValue=" + std::string(256, 'v') + "\n"
                  "obrix:TXFS.MaxValue=" + std::string(255, 'w') + "\n"
                  "obrix:TXFS.TooLongLine=" + std::string(800, 'z') + "obrix:TXFS.PSW_USERPASWD[1]=cut\n"
                  "obrix:TXFS.Last=end");
    VARN_readFileStoredPPONUpdateObrixPPOs();
    EXPECT_EQ(read("obrix:TXFS.Note"), "fromInit");
    EXPECT_EQ(read("obrix:TXFS.Other"), "x");
    EXPECT_EQ(maxIndex(), "4");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[3]"), "Cy");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[4]"), "Dan");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[2]"), "UserName_2");
    // The name has the OTF prefix and the value is the stored prefix itself; the line is still
    // taken, while "plain=no prefix" is not.
    EXPECT_EQ(read("obrix:OTF.Mixed"), "obrix:TXFS.");
    // Only the line feed ends a line, so the carriage return of a CRLF file stays in the value.
    EXPECT_EQ(read("obrix:TXFS.Crlf"), "v\r");
    // 255 characters is the longest value accepted; LongValue with 256 is dropped as a whole
    // rather than cut.
    EXPECT_EQ(read("obrix:TXFS.MaxValue"), std::string(255, 'w'));
    // The last line has no line feed and still counts.
    EXPECT_EQ(read("obrix:TXFS.Last"), "end");
    // The tail of the overlong line reads like an entry for user 1's password. The rest of such a
    // line must be thrown away with it, or "cut" would become the password.
    EXPECT_EQ(read("obrix:TXFS.PSW_USERPASWD[1]"), ppotest::kDefaultPassword);
    // Names that must not reach the cache: commented lines, the empty name, a name without the
    // prefix, the commands and the user count, and lines over the length limits. The name of 245
    // n's has 256 characters with its prefix, too long for reading.
    for (const std::string &none : std::vector<std::string>{"obrix:TXFS.Comment", "#!-- obrix:TXFS.Comment", "", "plain",
                                                            "obrix:TXFS.PSW_USER_ADD", "obrix:TXFS.WRITESFPPOFILE_NOW",
                                                            "obrix:TXFS.PSW_USERMAXINDEX",
                                                            "obrix:TXFS." + std::string(245, 'n'),
                                                            "obrix:TXFS.LongValue", "obrix:TXFS.TooLongLine"})
        EXPECT_FALSE(hasEntry(none)) << none;
    EXPECT_NE(log().find("VARN_readFileStoredPPONUpdateObrixPPOs() [ TXFS_PPO_List.txt ]\n"), std::string::npos);

    // A file naming fewer users leaves the count as it is.
    writeFile(storedPath(), "obrix:TXFS.PSW_USERNAME[2]=Two\n");
    VARN_readFileStoredPPONUpdateObrixPPOs();
    // Reading can raise the user count but does not lower it; otherwise users 3 and 4, still in
    // the cache, would drop out of the next written file.
    EXPECT_EQ(maxIndex(), "4");
}

TEST_F(PPOCacheTest, EmptyHeaderOnlyOrMissingStoredFilesAddNothing) {
    // The last content is given with its length, 17 bytes, because building a string from a plain
    // literal would stop at the first NUL. A line that begins with NUL bytes adds nothing, even
    // with a proper entry behind them.
    for (const std::string &content : {std::string(), std::string(kHeader), std::string("\n\n\n"),
                                      std::string("\0\0obrix:TXFS.Z=1\n", 17)}) {
        writeFile(storedPath(), content);
        VARN_readFileStoredPPONUpdateObrixPPOs();
        EXPECT_EQ(maxIndex(), "1");
        EXPECT_FALSE(hasEntry("obrix:TXFS.Z"));
    }
    std::filesystem::remove(storedPath());
    VARN_readFileStoredPPONUpdateObrixPPOs();
    EXPECT_EQ(maxIndex(), "1");
}

// The count itself is not in the file; it returns as 3 through the highest user index. A value may
// hold '=' because the line is split at the first one, its outer blanks are kept, and "#!--"
// inside a value does not make the line a comment.
TEST_F(PPOCacheTest, WrittenFileReadsBackToTheSameValues) {
    write("obrix:TXFS.PSW_USER_SETSIZE", "3");
    write("obrix:TXFS.PSW_USERNAME[3]", "Cleo");
    write("obrix:TXFS.PSW_USERLEVEL[3]", "2");
    write("obrix:TXFS.Text", " blanks and = signs ");
    write("obrix:TXFS.Marks", "see #!-- here");
    VARN_writeFileStoredPPOs();
    const std::string first = stored();

    // Starts the cache afresh, so that the values checked below can only come from the file.
    DS_PPO_CACHE_init();
    VARN_readFileStoredPPONUpdateObrixPPOs();
    EXPECT_EQ(maxIndex(), "3");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERNAME[3]"), "Cleo");
    EXPECT_EQ(read("obrix:TXFS.PSW_USERLEVEL[3]"), "2");
    EXPECT_EQ(read("obrix:TXFS.Text"), " blanks and = signs ");
    EXPECT_EQ(read("obrix:TXFS.Marks"), "see #!-- here");
    VARN_writeFileStoredPPOs();
    // Compares the entries without the header, whose date and TS may differ between two writes.
    EXPECT_EQ(storedEntries(stored()), storedEntries(first));
}

// Only the configuration road opens the stored file and its temporary
// name; the file roads that serve files refuse them in any letter case.
TEST_F(PPOCacheTest, FileRoadsThatServeNeverOpenTheStoredFile) {
    write("obrix:TXFS.PSW_USERPASWD[1]", "secret");
    VARN_writeFileStoredPPOs();
    // The file has to exist; otherwise the refusals below would prove nothing but a missing file.
    // The temporary name gets a real file for the same reason.
    ASSERT_TRUE(fileExists(storedPath()));
    writeFile(configDir() + "/" + VARN_STORED_PPO_TEMP_FILE, "x");
    writeFile(configDir() + "/Other.txt", "x");
    // Spellings that name one of the two files in different ways: leading slash, other letter
    // case, doubled slash with "./", and a detour through "..". The refusal must not depend on how
    // the path is written.
    for (const char *name :
         {"KorvidAlrTrd/Config/TXFS_PPO_List.txt", "/KorvidAlrTrd/Config/TXFS_PPO_List.txt",
          "KorvidAlrTrd/Config/txfs_ppo_list.TXT", "KorvidAlrTrd//Config/./TXFS_PPO_List.txt",
          "KorvidAlrTrd/Config/~TXFS_PPO_List.txt", "KorvidAlrTrd/x/../Config/TXFS_PPO_List.txt"}) {
        FILE *f = HMI_FOPEN(name, "r");
        EXPECT_EQ(f, nullptr) << name;
        // Closes a file that was opened against expectation, so a failing check does not leak the
        // handle into the next round.
        if (f != nullptr) std::fclose(f);
        EXPECT_EQ(openFile(name), -1) << name;
    }
    // The counterpart: another file in the same folder opens, so it is the name that is refused
    // and not the folder.
    const int other = openFile("KorvidAlrTrd/Config/Other.txt");
    EXPECT_GT(other, 0);
    closeFile(other);
    // The configuration road takes the bare file name, relative to the Config folder, and is the
    // way the server itself reaches the file.
    FILE *f = HMI_ALR_TRD_CONFIG_FOPEN("TXFS_PPO_List.txt", "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

// Every input of the line files' fuzz target, replayed in this build.
TEST_F(PPOCacheTest, FuzzCorpusOfTheLineFilesReadsBackToItself) {
    const std::filesystem::path folder(VARN_PPOFILES_CORPUS);
    // Fatal, because iterating over a folder that is not there would throw.
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int inputs = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = readFile(entry.path().string());
        // Passed with its size, so inputs holding NUL bytes are replayed in full.
        EXPECT_TRUE(fuzzppo::run(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()))
            << entry.path().filename();
        ++inputs;
    }
    // Without this an empty folder would pass the test without running a single input.
    EXPECT_GT(inputs, 0);
}
