/*
 * Supplies the integer keys that tie templates, controls and strings together; one guard covers
 * both IDOK and IDCANCEL, which the Windows headers define too.
 */
#pragma once
// Resource and control identifiers of the program.

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif

#define IDM_ABOUTBOX 0x0010
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KQ308UPDATER_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_EDIT_FILENAME 1000
#define IDC_BUTTON_OPENBIN 1001
#define IDC_PROGRESS 1002
#define IDC_STATIC_PERCENT 1003
#define IDC_STATIC_CHECKSUM 1004
#define IDC_BUTTON_OPENHEX 1010
#define IDC_BUTTON_SAVEAS 1011
#define IDC_STATIC (-1)
