// The program's entry on Windows: the framework runs the application object.
#include <windows.h>

#include <cstdlib>

#include "ui/CWinApp.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return AfxWinMain(__argc, __argv);
}
