// The controls that stand for the HTML pages' elements in the templates of
// the HTML dialogs (and in resource scripts: #defines only).
#define IDC_DHTML_BUTTON_OK 1
#define IDC_DHTML_BUTTON_CANCEL 2
#define IDC_DHTML_UPDATE_CHECKBOX 1301
#define IDC_DHTML_LINK_FAQ 1302
#define IDC_DHTML_FRAME 1303
