// Standard output's file on POSIX: /dev/stdout names it.
#include "cli/Output.h"
#include "platform/FileIo.h"

namespace kq308::cli {

bool IsStandardOutput(const std::string& path) {
    return IsSameFile(path.c_str(), "/dev/stdout");
}

}  // namespace kq308::cli
