/*
 * Each object makes a randomly named folder under the system's temporary path, builds file paths
 * in it and fills files byte for byte. Its destructor deletes the whole tree, so a path handed out
 * is good only while the object lives.
 */
#pragma once
// A temporary folder that a test owns and removes, portable (runs under Wine too).
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kq308::test {

class TempDir {
public:
    TempDir() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("kq308-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload reports a failed removal, such as a file still open on Windows,
        // instead of throwing out of the destructor.
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(std::string_view name) const { return (m_path / name).string(); }

    std::string Write(std::string_view name, std::string_view content) const {
        std::string path = File(name);
        // The unnamed stream closes at the end of this statement, so the content is flushed before
        // the path is returned.
        std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }
    std::string Write(std::string_view name, const std::vector<unsigned char>& content) const {
        return Write(name, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    }

private:
    std::filesystem::path m_path;
};

}  // namespace kq308::test
