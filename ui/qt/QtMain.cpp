// The program's entry on Linux: the framework runs the application object.
#include "ui/CWinApp.h"

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
