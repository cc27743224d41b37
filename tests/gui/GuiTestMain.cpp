// The GUI tests' program: the framework's toolkit and an application object
// (whose name, the executable's, is the caption of every message box).
#include <gtest/gtest.h>

#include "ui/Afx.h"

namespace {
CWinApp g_testApp;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!AfxWinInit(argc, argv)) return 2;
    const int result = RUN_ALL_TESTS();
    AfxWinTerm();
    return result;
}
