#pragma once
// The durable append with its sync step handed in, so that a test can fail
// the sync at the moment it chooses (another writer's record just behind ours).

#include <string>

namespace kq308 {

bool AppendDurably(const char* path, const std::string& text, std::string& error, int (*sync)(int fd));

}  // namespace kq308
