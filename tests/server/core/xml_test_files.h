// Files and folders for the XML library's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace xmltest {

// A fresh folder below /tmp, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place with the name it picks, so the pattern
        // must be a writable array, not a pointer to a literal.
        char pattern[] = "/tmp/xmltest.XXXXXX";
        char *p = mkdtemp(pattern);
        if (p == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = p;
    }
    ~TempDir() {
        // The overload with an error code reports failure through ec instead of throwing
        // filesystem_error, which would end the program from inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would hold the same path, and the first destructor to run would delete the folder
    // under the other object.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Makes a folder the current directory and restores the old one.
class InDir {
public:
    // old_ is set before the change of folder. If the change throws, the destructor does not run,
    // and there is nothing to restore.
    explicit InDir(const std::string &dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    InDir(const InDir &) = delete;
    InDir &operator=(const InDir &) = delete;

private:
    std::filesystem::path old_;
};

inline void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, so callers cannot tell it from an empty
// file.
inline std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

} // namespace xmltest
