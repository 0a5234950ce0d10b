// The typed-dialog smoke program: runs the edit dialog modally on a real
// display, prints where its edit is, and once the dialog ends prints its
// end code and the text typed into it (xvfb-dialog.sh drives it).
#include <windows.h>

#include <cstdio>

#include "TestDialogIds.h"
#include "framework/CDialog.h"
#include "framework/Controls.h"
#include "winelib/WideText.h"

namespace {

class TypedDialog : public CDialog {
public:
    TypedDialog() : CDialog(IDD_TEST_EDIT) {}
    CEdit edit;
    CString text;

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        CenterWindow();
        RECT rect;
        edit.GetWindowRect(&rect);
        std::printf("edit at %d,%d\n", static_cast<int>((rect.left + rect.right) / 2),
                    static_cast<int>((rect.top + rect.bottom) / 2));
        std::fflush(stdout);
        // Gives up after 30 s when nobody types.
        SetTimer(m_hWnd, 1, 30000, nullptr);
        return TRUE;
    }

protected:
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, IDC_TEST_EDIT, edit);
        DDX_Text(dx, IDC_TEST_EDIT, text);
    }
    LRESULT OnTimer(WPARAM, LPARAM)
    {
        EndDialog(IDABORT);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TypedDialog, CDialog)
    ON_MESSAGE(WM_TIMER, OnTimer)
END_MESSAGE_MAP()

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    TypedDialog dialog;
    const INT_PTR code = dialog.DoModal();
    std::printf("ended with %d\ntyped: %s\n", static_cast<int>(code), Utf8FromWide(AfxWide(dialog.text)).c_str());
    std::fflush(stdout);
    return 0;
}
