// The ids of the toolkit tests' resource module.
#pragma once

#define IDS_TOOLKIT_TEST 101
#define IDM_TOOLKIT_TEST 102
#define IDB_TOOLKIT_TEST 103
#define IDC_TOOLKIT_TEST 104
#define IDD_TOOLKIT_TEST 105
#define IDH_TOOLKIT_TEN 106
#define IDH_TOOLKIT_PAGE 107
#define IDI_TOOLKIT_TEST 108
#define IDR_TOOLKIT_BAR 109
#define IDS_TOOLKIT_MISSING 199
