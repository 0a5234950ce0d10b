/* Ids of the resource library "res.dll", shared by its script and the code
   that loads from it. Plain defines: the resource compiler reads this file. */
#pragma once

/* Dialog templates */
#define IDD_LOGIN 103
#define IDD_COMPUTER_SETTINGS 106
#define IDD_SUPPORT_REQUEST 107
#define IDD_MAIN_WINDOW 109
#define IDD_ACCOUNT_SETTINGS 110
#define IDD_ACCOUNT_SETUP1 113
#define IDD_ACCOUNT_SETUP3 114

/* Controls of the login dialog */
#define IDC_LOGIN_NAME 1012
#define IDC_LOGIN_PASSWORD 1013
#define IDC_LOGIN_AUTOLOGON 1014
#define IDC_LOGIN_STATUS 1040
#define IDC_LOGIN_CREATE_ACCOUNT 1041

/* Controls of the account and computer dialogs (a number may serve
   different controls in different templates) */
#define IDC_LOCATION 1030
#define IDC_PREVIEW 1031
#define IDC_SETTINGS_NEW_PASSWORD 1031
#define IDC_SETTINGS_CONFIRM 1036
#define IDC_HINT 1037
#define IDC_LABEL 1038
#define IDC_ERROR 1040
#define IDC_ACCOUNT_NAME 1042
#define IDC_ACCOUNT_PASSWORD 1043
#define IDC_ACCOUNT_CONFIRM 1044
#define IDC_ACCOUNT_EMAIL 1049
#define IDC_ACCOUNT_DISPLAY_NAME 1050
#define IDC_SETTINGS_ERROR 1052
#define IDC_AUTOSTART 1062
#define IDC_OFFER_UPDATES 1063
#define IDC_SHARE_ITUNES 1071
#define IDC_SHARE_WINAMP 1072
#define IDC_SHARE_FOLDERS 1073
/* Controls of the support request */
#define IDC_SUPPORT_USER_ADDRESS 200
#define IDC_SUPPORT_RECIPIENT 201
#define IDC_SUPPORT_SUBJECT 202
#define IDC_SUPPORT_TEXT 203
#define IDC_SUPPORT_SEND 205
#define IDC_SUPPORT_ATTACH_LOGS 1055
#define IDC_SUPPORT_ATTACH_DATABASES 1056

/* Icons: 100 from Windows 6 on, 101 before */
#define IDI_PROGRAM 100
#define IDI_PROGRAM_CLASSIC 101

/* Strings */
#define IDS_BONJOUR_TOO_OLD 310
#define IDS_BONJOUR_TOO_OLD_CAPTION 333

/* Menus */
#define IDR_BUDDY_LIST_MENU 630

/* Bitmaps of the invitation rows */
#define IDB_INVITATION_FROM 628
#define IDB_INVITATION_TO 629

/* Commands of the buddy list's menu: application events and help */
#define ID_APP_START_PEER 130
#define ID_APP_STOP_PEER 131
#define ID_APP_RESTART_PEER 133
#define ID_APP_COMPUTER_SETTINGS 134
#define ID_APP_SHARING_SETTINGS 135
#define ID_APP_ACCOUNT_SETTINGS 136
#define ID_APP_LOGOUT 139
#define ID_APP_SUPPORT_REQUEST 140
#define ID_APP_QUIT 143
#define ID_HELP_README 160
#define ID_HELP_ABOUT 161
#define ID_HELP_REMOVE_BUDDIES 162
