// Ids of the test resource script and the tests (#defines only: wrc reads it).
#define IDD_TEST_EDIT 200
#define IDD_TEST_MODELESS 201
#define IDD_TEST_LAYOUT 202
#define IDD_TEST_HTML 115
#define IDC_TEST_EDIT 1001
#define IDC_TEST_CHECK 1002
#define IDC_TEST_LABEL 1003
#define IDC_TEST_OPEN 1004
#define IDC_TEST_PAGE_TEXT 1005
#define IDR_TEST_ACCELERATORS 300
#define IDR_TEST_MENU 301
#define ID_TEST_REFRESH 4001
#define ID_TEST_OTHER 4002
