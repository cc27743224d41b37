#pragma once
// The window framework in place of MFC: what the dialogs include.

#include "ui/AfxTypes.h"
#include "ui/CArray.h"
#include "ui/CDialog.h"
#include "ui/CFileDialog.h"
#include "ui/CProgressCtrl.h"
#include "ui/CString.h"
#include "ui/CWinApp.h"
#include "ui/CWinThread.h"
#include "ui/CWnd.h"
