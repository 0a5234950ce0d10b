/*
 * Fills the process-wide SysApi table once, looking each function up by name in the already loaded
 * system modules.
 */
#include "toolkit/common/SysApi.h"

namespace {

template <class Function>
void Bind(Function& entry, HMODULE module, const char* name) {
    // Uses this module's own GetProcAddress import, since the table is what is being built; a
    // missing export leaves the entry null.
    entry = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

SysApi MakeTable() {
    // Filled before any skin hooks the process, so the imported
    // GetProcAddress is still the system's own.
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const HMODULE user = ::GetModuleHandleW(L"user32.dll");
    const HMODULE gdi = ::GetModuleHandleW(L"gdi32.dll");
    // Value-initialised, so any entry whose module or export is not found stays null.
    SysApi table{};
    Bind(table.LoadLibraryA, kernel, "LoadLibraryA");
    Bind(table.LoadLibraryW, kernel, "LoadLibraryW");
    Bind(table.GetProcAddress, kernel, "GetProcAddress");
    Bind(table.GetModuleHandleA, kernel, "GetModuleHandleA");
    Bind(table.CreateThread, kernel, "CreateThread");
    Bind(table.RegisterClassW, user, "RegisterClassW");
    Bind(table.GetSysColor, user, "GetSysColor");
    Bind(table.GetSysColorBrush, user, "GetSysColorBrush");
    Bind(table.SystemParametersInfoW, user, "SystemParametersInfoW");
    Bind(table.FillRect, user, "FillRect");
    Bind(table.DeleteObject, gdi, "DeleteObject");
    Bind(table.DefWindowProcW, user, "DefWindowProcW");
    Bind(table.CallWindowProcW, user, "CallWindowProcW");
    return table;
}

}  // namespace

SysApi& GetSysApi() {
    // Plain pointers: nothing to destroy at exit.
    static SysApi table = MakeTable();
    return table;
}
