#pragma once
// A whole file at once, for comparing what a test or a program wrote. A file
// that cannot be opened or read gives nothing: libstdc++ throws from a failed
// read (a /proc file whose process was reaped after the open gives ESRCH).
#include <fstream>
#include <ios>
#include <iterator>
#include <string>
#include <vector>

namespace kq308::test {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    try {
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

inline std::vector<unsigned char> ReadAll(const std::string& path) {
    const std::string text = ReadText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace kq308::test
