/*
 * Asks the control twice: wParam TRUE yields the lower limit, FALSE the upper.
 */
#include "ui/CProgressCtrl.h"

void CProgressCtrl::GetRange(int& nLower, int& nUpper) {
    nLower = static_cast<int>(SendMessage(PBM_GETRANGE, TRUE, 0));
    nUpper = static_cast<int>(SendMessage(PBM_GETRANGE, FALSE, 0));
}
