// BASIC interpreter: every input of the fuzz target's corpus, replayed in
// this build with the fuzz target's fakes.
#include "fuzz/basic_run.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Hands each regular file directly inside the corpus folder, byte for byte, to
// fuzzbasic::runScript and expects true, naming the file that fails.
TEST(BasicCorpus, EveryInputRunsToItsEnd) {
    const std::filesystem::path folder(VARN_BASIC_CORPUS);
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // With no inputs the loop below would pass without having run anything.
    ASSERT_FALSE(files.empty());
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(fuzzbasic::runScript(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()))
            << file.filename();
    }
    fake::reset();
    // The limit is a global setting, so later tests in this process get the default again.
    BI_setStatementLimit(BI_DEFAULT_STATEMENT_LIMIT);
}

} // namespace
