#pragma once
// The Windows-style names the dialogs are written with: integer and handle
// types, message and style numbers, all with their Win32 values so that the
// Win32 backend passes them straight through.
//
// Win32 backend rule: include <windows.h> BEFORE any ui/ header. The types
// below are then identical redeclarations, the constants are already defined
// (the #ifndef guards skip ours), and the A/W macros whose names clash with
// member functions are undefined here (call the ...A functions by name).

#include <cstdint>

#ifdef _WIN32
#undef SendMessage
#undef PostMessage
#undef MessageBox
#undef AppendMenu
#undef LoadIcon
#undef LoadString
#undef GetWindowText
#undef SetWindowText
#undef GetClassName
#undef DrawText
#undef DefWindowProc
#undef GetMenuString
#endif

typedef int BOOL;
typedef unsigned int UINT;
#if defined(_WIN64)
typedef unsigned long long UINT_PTR;
typedef long long LONG_PTR;
typedef long long INT_PTR;
#elif defined(_WIN32)
typedef unsigned int UINT_PTR;
typedef long LONG_PTR;
typedef int INT_PTR;
#else
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::intptr_t INT_PTR;
#endif
#ifdef _WIN32
typedef unsigned long DWORD;
#else
typedef std::uint32_t DWORD;
#endif
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* LPVOID;

// Opaque handles. On Win32 these are the system's handle types; on other
// backends the backend defines the structs.
typedef struct HWND__* HWND;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HMENU__* HMENU;
typedef struct HDC__* HDC;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifndef LOWORD
#define LOWORD(l) ((unsigned short)(((UINT_PTR)(l)) & 0xffff))
#define HIWORD(l) ((unsigned short)((((UINT_PTR)(l)) >> 16) & 0xffff))
#endif
#ifndef MAKEWPARAM
#define MAKEWPARAM(l, h) ((WPARAM)(((UINT)(unsigned short)(l)) | (((UINT)(unsigned short)(h)) << 16)))
#define MAKELPARAM(l, h) ((LPARAM)(((UINT)(unsigned short)(l)) | (((UINT)(unsigned short)(h)) << 16)))
#endif

// Dialog results and standard control ids.
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDABORT
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#endif
#ifndef IDHELP
#define IDHELP 9
#endif
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif

// Messages.
#ifndef WM_PAINT
#define WM_PAINT 0x000F
#endif
#ifndef WM_CLOSE
#define WM_CLOSE 0x0010
#endif
#ifndef WM_ICONERASEBKGND
#define WM_ICONERASEBKGND 0x0027
#endif
#ifndef WM_QUERYDRAGICON
#define WM_QUERYDRAGICON 0x0037
#endif
#ifndef WM_SETICON
#define WM_SETICON 0x0080
#endif
#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif
#ifndef WM_COMMAND
#define WM_COMMAND 0x0111
#endif
#ifndef WM_SYSCOMMAND
#define WM_SYSCOMMAND 0x0112
#endif
#ifndef WM_TIMER
#define WM_TIMER 0x0113
#endif
#ifndef WM_USER
#define WM_USER 0x0400
#endif
#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif
#ifndef ICON_SMALL
#define ICON_SMALL 0
#define ICON_BIG 1
#endif

// Progress bar messages.
#ifndef PBM_SETRANGE
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#endif

// System commands (the low four bits belong to the system).
#ifndef SC_CLOSE
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
#endif

// Menus.
#ifndef MF_STRING
#define MF_STRING 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_SEPARATOR 0x00000800L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#endif

// Message boxes.
#ifndef MB_OK
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONSTOP 0x00000010L
#define MB_ICONERROR 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#endif

// File dialog flags.
#ifndef OFN_READONLY
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#endif

// System metrics.
#ifndef SM_CXICON
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXICON 11
#define SM_CYICON 12
#endif

#ifndef THREAD_PRIORITY_NORMAL
#define THREAD_PRIORITY_NORMAL 0
#endif

#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOW 5
#endif
