/*
 * Updates the state of a control through the window held in m_pOther. DoUpdate asks the target for
 * an update handler, and if none ran and nothing called Enable, it probes for a command handler
 * and enables the control only when one exists.
 */
#include "framework/CCmdUI.h"

#include "framework/CCmdTarget.h"
#include "framework/CWnd.h"

void CCmdUI::Enable(BOOL on)
{
    if (m_pOther && m_pOther->m_hWnd)
        EnableWindow(m_pOther->m_hWnd, on);
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check)
{
    if (m_pOther && m_pOther->m_hWnd)
        SendMessageW(m_pOther->m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0);
}

void CCmdUI::SetText(const WCHAR* text)
{
    if (m_pOther && m_pOther->m_hWnd)
        SetWindowTextW(m_pOther->m_hWnd, text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler)
{
    m_bEnableChanged = FALSE;
    if (target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr))
        return TRUE;
    // m_bEnableChanged is set by any Enable call made while the update ran.
    if (disableIfNoHandler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info{};
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return FALSE;
}
