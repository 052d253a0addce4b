// The built-in dialog pages as the VAD writer makes them: the source of the
// constant arrays of editor/base/builtin_pages.inc. The program
// builtin_pages_gen prints that file; a test makes the pages again and
// compares them with the arrays the library carries.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bptest {

// Writes the six pages through the writer into the bound RAM disk and
// reads each back (name, bytes); an empty list when a page fails.
std::vector<std::pair<std::string, std::string>> generatePages();

// The text of editor/base/builtin_pages.inc for the pages.
std::string includeFile(const std::vector<std::pair<std::string, std::string>> &pages);

} // namespace bptest
