// The system functions the toolkit calls through a table instead of its
// imports.
//
// The skin framework replaces these functions by patching import slots. In a
// Winelib module even `&GetSysColor` goes through this module's import slot,
// so a pointer taken that way would call the replacement: every entry starts
// as the real export looked up by name. Tests swap entries for fakes (and put
// them back); the table is read on the window thread.
#pragma once

#include <windows.h>

struct SysApi {
    decltype(&::LoadLibraryA) LoadLibraryA;
    decltype(&::LoadLibraryW) LoadLibraryW;
    decltype(&::GetProcAddress) GetProcAddress;
    decltype(&::GetModuleHandleA) GetModuleHandleA;
    decltype(&::CreateThread) CreateThread;
    decltype(&::RegisterClassW) RegisterClassW;
    decltype(&::GetSysColor) GetSysColor;
    decltype(&::GetSysColorBrush) GetSysColorBrush;
    decltype(&::SystemParametersInfoW) SystemParametersInfoW;
    decltype(&::FillRect) FillRect;
    decltype(&::DeleteObject) DeleteObject;
    decltype(&::DefWindowProcW) DefWindowProcW;
    decltype(&::CallWindowProcW) CallWindowProcW;
};

// The process-wide table, filled on first use.
SysApi& GetSysApi();

// A function of a module looked up by name through the table, cast to its type.
template <class Function>
Function WtpGetProc(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetSysApi().GetProcAddress(module, name)));
}
