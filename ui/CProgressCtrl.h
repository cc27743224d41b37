#pragma once
// CProgressCtrl: the progress bar. The dialog drives it with PBM_ messages
// (SendMessage), which any thread may send.

#include "ui/CWnd.h"

class CProgressCtrl : public CWnd {};
