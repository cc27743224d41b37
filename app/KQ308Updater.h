#pragma once
// The application object: shows the main dialog modally and ends the program.

#include "ui/Afx.h"

class CKQ308UpdaterApp : public CWinApp {
public:
    CKQ308UpdaterApp();
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CKQ308UpdaterApp theApp;
