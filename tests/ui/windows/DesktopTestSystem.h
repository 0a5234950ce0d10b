// What the desktop program's Winelib tests share: a StartupSystem of the
// test's own (a fresh user under a temporary folder, recording boxes and
// process ends), a message pump, a helper thread for modal loops and the
// look-ups of windows, texts and resources.
#pragma once

#include <windows.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/AfxState.h"
#include "ui/windows/AppMain.h"

namespace {

struct BoxRecord {
    std::u16string text;
    std::u16string caption;
    uint32_t style;
};

class RecordingBoxes : public desktop::MessageBoxPort {
public:
    int Show(const std::u16string& text, const std::u16string& caption, uint32_t style) override
    {
        shown.push_back({text, caption, style});
        return desktop::kAnswerOk;
    }
    std::vector<BoxRecord> shown;
};

class RecordingEnd : public desktop::ProcessEnd {
public:
    void EndProcess(int exitCode) override { codes.push_back(exitCode); }
    std::vector<int> codes;
};

class FakeDiscovery : public DiscoveryService {
public:
    bool QueryState(int& current) override
    {
        current = state;
        return true;
    }
    bool GetVersion(ServiceVersion& current) override
    {
        current = version;
        return true;
    }
    bool Start() override
    {
        ++starts;
        return false;
    }
    int state = 2;
    ServiceVersion version{0, 8, 0, 0};
    int starts = 0;
};

// The system as a test sets it up; the resource library is the real one.
class TestSystem : public StartupSystem {
public:
    bool InitSockets() override { return socketsWork; }
    bool StartSockets() override { return true; }
    bool FindProgram(std::string& folder, std::string& fileName) override
    {
        if (!folderFound)
            return false;
        folder = Folder();
        fileName = "VizirivoZivav.exe";
        return true;
    }
    std::vector<std::u16string> CommandLine() override { return {u"C:\\VizirivoZivav.exe"}; }
    DiscoveryService& Discovery() override { return discovery; }
    DWORD WindowsMajorVersion() override { return 6; }
    desktop::MessageBoxPort& Boxes() override { return boxes; }
    desktop::ProcessEnd& End() override { return end; }

    // A fresh user: the configuration and the data under a folder of its own.
    static std::string Folder()
    {
        static const std::string folder = [] {
            char pattern[] = "/tmp/tpn-desktop-XXXXXX";
            const std::string made = mkdtemp(pattern);
            setenv("XDG_DATA_HOME", (made + "/data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (made + "/config").c_str(), 1);
            // Nothing listens on port 1: the peer and the XMPP server are never reached.
            const std::string data = made + "/data/Vizirivo Zivav";
            mkdir((made + "/data").c_str(), 0700);
            mkdir(data.c_str(), 0700);
            if (FILE* config = fopen((data + "/config.xml").c_str(), "w")) {
                fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigXml><CommonConfig><XmppServer><Name>"
                      "127.0.0.1</Name><Port>1</Port></XmppServer></CommonConfig><ClientConfig><HttpPort>1"
                      "</HttpPort></ClientConfig></ConfigXml>\n",
                      config);
                fclose(config);
            }
            return made;
        }();
        return folder;
    }

    bool socketsWork = true;
    bool folderFound = true;
    FakeDiscovery discovery;
    RecordingBoxes boxes;
    RecordingEnd end;
};

void Pump(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    }
}

std::u16string TextOf(HWND window)
{
    WCHAR text[256] = {};
    GetWindowTextW(window, text, 256);
    return reinterpret_cast<const char16_t*>(text);
}

std::u16string Resource(int id)
{
    const WCHAR* text = nullptr;
    const int length = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<WCHAR*>(&text), 0);
    return std::u16string(reinterpret_cast<const char16_t*>(text), length > 0 ? length : 0);
}

// Runs work on a thread of its own while the caller blocks in a modal loop.
class Helper {
public:
    explicit Helper(std::function<void()> work) : _work(std::move(work))
    {
        _thread = CreateThread(nullptr, 0, &Helper::Main, this, 0, nullptr);
    }
    ~Helper()
    {
        WaitForSingleObject(_thread, 10000);
        CloseHandle(_thread);
    }

private:
    static DWORD WINAPI Main(void* self)
    {
        static_cast<Helper*>(self)->_work();
        return 0;
    }
    std::function<void()> _work;
    HANDLE _thread;
};

// Waits (bounded) for a visible top-level window of the class (and title).
HWND WaitForWindow(const WCHAR* className, const WCHAR* title = nullptr)
{
    for (int i = 0; i < 500; ++i) {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, className, title)) != nullptr) {
            if (IsWindowVisible(window))
                return window;
        }
        Sleep(10);
    }
    return nullptr;
}

} // namespace
