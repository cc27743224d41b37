// The string table, generated from res/Strings.txt.
#include "res/DialogTemplate.h"
#include "res/Resource.h"

namespace kq308::res {

namespace {
struct StringEntry {
    int id;
    const char* text;
};
constexpr StringEntry kStrings[] = {
#include "StringTable.inc"
};
}  // namespace

const char* FindString(int id) {
    for (const StringEntry& s : kStrings)
        if (s.id == id) return s.text;
    return nullptr;
}

}  // namespace kq308::res
