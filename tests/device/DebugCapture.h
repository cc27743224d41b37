/*
 * Construction installs a sink that appends to a list under a mutex, and destruction puts the
 * previous sink back, so captures that overlap must end in reverse order.
 */
#pragma once
// Collects the device layer's debug texts for the life of a test.
#include <mutex>
#include <string>
#include <vector>

#include "device/DebugText.h"

class DebugCapture {
public:
    DebugCapture() {
        m_Previous = kq308::SetDebugSink([this](std::string_view text) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Texts.emplace_back(text);
        });
    }
    ~DebugCapture() { kq308::SetDebugSink(m_Previous); }
    // The sink points at this very object, so a copy would receive no texts and would restore the
    // previous sink a second time.
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Texts;
    }
    int Count(const std::string& text) const {
        int n = 0;
        // Texts() takes the lock and returns a copy, so m_Mutex must not be held here.
        for (const auto& t : Texts()) n += t == text ? 1 : 0;
        return n;
    }
    int CountContaining(const std::string& part) const {
        int n = 0;
        for (const auto& t : Texts()) n += t.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Texts.clear();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Texts;
    kq308::DebugSink m_Previous;
};

inline const char kEndOfList[] = "Request interface data error\n";
