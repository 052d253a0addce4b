// What lvwebeditor.so offers and takes at the dynamic border, read from its
// dynamic symbol table (the ELF of the build, 32 or 64 bits).
#include "editor/host/lvl_host_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <set>
#include <string>

namespace {

// Checks a shared library's dynamic symbols by parsing the bytes of its ELF file, without loading
// it. dynamicSymbols picks the 32 or 64 bit layouts, symbolsOf walks the section table and sorts
// the names into defined and imported, and the test compares both sets with what is allowed. The
// read flag tells a walked table from the empty sets of a failure, so it is checked first.
struct DynamicSymbols {
    bool read = false;
    std::set<std::string> defined;
    std::set<std::string> imported;
};

template <class Ehdr, class Shdr, class Sym> DynamicSymbols symbolsOf(const std::string &image) {
    DynamicSymbols out;
    if (image.size() < sizeof(Ehdr)) return out;
    Ehdr header;
    // Headers are copied out because a string's bytes need not be aligned for these structs.
    std::memcpy(&header, image.data(), sizeof header);
    const size_t sections = header.e_shoff;
    // The section helper below checks nothing itself, so the whole section table must lie within
    // the image here.
    if (header.e_shentsize != sizeof(Shdr) || sections + header.e_shnum * sizeof(Shdr) > image.size()) return out;
    auto section = [&](size_t i) {
        Shdr s;
        std::memcpy(&s, image.data() + sections + i * sizeof(Shdr), sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Shdr symbols = section(i);
        // For a dynamic symbol table, sh_link is the index of the section holding its names.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum) continue;
        const Shdr names = section(symbols.sh_link);
        if (symbols.sh_offset + symbols.sh_size > image.size() || names.sh_offset + names.sh_size > image.size())
            return out;
        for (size_t at = 0; at + sizeof(Sym) <= symbols.sh_size; at += sizeof(Sym)) {
            Sym sym;
            std::memcpy(&sym, image.data() + symbols.sh_offset + at, sizeof sym);
            // Name offset 0 means no name, as in the reserved first entry.
            if (sym.st_name == 0 || sym.st_name >= names.sh_size) continue;
            const char *name = image.data() + names.sh_offset + sym.st_name;
            // The length is bounded by the rest of the name table, in case no terminator follows.
            // SHN_UNDEF then marks a symbol another object must supply.
            const std::string text(name, strnlen(name, names.sh_size - sym.st_name));
            (sym.st_shndx == SHN_UNDEF ? out.imported : out.defined).insert(text);
        }
        out.read = true;
    }
    return out;
}

DynamicSymbols dynamicSymbols(const std::string &path) {
    const std::string image = srvtest::readFile(path);
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) return {};
    if (image[EI_CLASS] == ELFCLASS32) return symbolsOf<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(image);
    return symbolsOf<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(image);
}

} // namespace

TEST(LvlExports, OnlyTheEntryPointsAndNoProcessControl) {
    const DynamicSymbols symbols = dynamicSymbols(lvltest::libraryFile());
    ASSERT_TRUE(symbols.read) << lvltest::libraryFile();
    const std::set<std::string> expected = {
        "LVL_init",   "LVL_getLibVersion", "LVL_start",       "LVL_stop",          "LVL_isInitialized",
        "LVL_read",   "LVL_write",         "LVL_InitWebEditorCallBack", "LVL_setURL", "LVL_setKorvidType",
        "LVL_setStartProcessDir", "WebEditorScadaSrvPortNbr"};
    // Equality works both ways: an extra export fails just as a missing one does.
    EXPECT_EQ(symbols.defined, expected);
    // The library never ends or replaces the process, never runs a shell and
    // never touches the process's own random generator.
    for (const std::string &name : symbols.imported) {
        for (const char *refused : {"exit", "_exit", "_Exit", "abort", "system", "popen", "fork", "vfork", "srand",
                                    "rand", "srandom", "random"})
            EXPECT_NE(name, refused);
        // The exec family is refused by prefix, which covers execve and execvp alike.
        EXPECT_NE(name.rfind("exec", 0), 0u) << name;
    }
    // An empty import set would pass the loop above without comparing anything.
    EXPECT_EQ(symbols.imported.count("fclose"), 1u)
        << "the table was read: the library takes something from the C library";
}
