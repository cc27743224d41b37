#pragma once
// A whole file at once, for comparing what a test or a program wrote. A file
// that cannot be read gives nothing.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kq308::test {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<unsigned char> ReadAll(const std::string& path) {
    const std::string text = ReadText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace kq308::test
