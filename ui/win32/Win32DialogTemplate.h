#pragma once
// In-memory dialog templates (DLGTEMPLATEEX) built from res/'s portable table,
// so the .rc carries no second copy of the dialogs.

#include <windows.h>

#include <vector>

#include "res/DialogTemplate.h"

namespace ui::win32 {

// DWORD-aligned storage holding one DLGTEMPLATEEX and its items.
std::vector<DWORD> BuildDialogTemplate(const kq308::res::DialogTemplate& source);

}  // namespace ui::win32
