// The GUI tests' program: the framework's toolkit and an application object
// (whose name, the executable's, is the caption of every message box).
#include <gtest/gtest.h>

#include "res/i18n/Tr.h"
#include "ui/Afx.h"

namespace {
CWinApp g_testApp;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!AfxWinInit(argc, argv)) return 2;
    // The tests expect the template's English texts whatever the user's
    // language; those that test another set it themselves.
    kq308::i18n::SetLanguage("C");
    const int result = RUN_ALL_TESTS();
    AfxWinTerm();
    return result;
}
