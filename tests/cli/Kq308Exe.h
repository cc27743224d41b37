#pragma once
// The kq308 under test. CTest names it (ENVIRONMENT KQ308_EXE) rather than the
// build: a path compiled in differs in every clone, so no clone's build could
// take these objects from the compiler cache.
#include <cstdio>
#include <cstdlib>

namespace kq308::test {

inline const char* Kq308Exe() {
    static const char* const path = [] {
        const char* p = std::getenv("KQ308_EXE");
        if (!p || !*p) {
            std::fprintf(stderr, "KQ308_EXE is not set: run this test through ctest, or set it to kq308's path\n");
            std::exit(2);
        }
        return p;
    }();
    return path;
}

}  // namespace kq308::test
