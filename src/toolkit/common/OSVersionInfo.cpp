/*
 * When the process-wide instance is made, it reads the system version record once with
 * GetVersionExW. The common controls version is asked on the first GetComCtlVersion call and kept.
 */
#include "toolkit/common/OSVersionInfo.h"

#include "framework/AfxState.h"
#include "winelib/CommonControlsVersion.h"

namespace {

CProcessLocal<CWtpOSVersionInfo> g_versionInfo;

WtpVersionRecord ReadVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    WtpVersionRecord record;
    // On failure the record keeps its default values.
    if (GetVersionExW(&info)) {
        record.platformId = info.dwPlatformId;
        record.major = info.dwMajorVersion;
        record.minor = info.dwMinorVersion;
    }
    return record;
}

}  // namespace

CWtpOSVersionInfo::CWtpOSVersionInfo() : CWtpVersionPredicates(ReadVersion()) {}

CWtpOSVersionInfo* CWtpOSVersionInfo::Instance() { return g_versionInfo.GetData(); }

DWORD CWtpOSVersionInfo::GetComCtlVersion() {
    CWtpOSVersionInfo* info = Instance();
    // 0 means not asked yet.
    if (info->m_dwComCtlVersion == 0) {
        CommonControlsVersion version;
        // MAKELONG puts major in the high word, so 6.10 gives 0x0006000A; a failed query gives 0.
        const DWORD found = GetCommonControlsVersion(version) ? MAKELONG(version.minor, version.major) : 0;
        info->m_dwComCtlVersion = WtpKnownComCtlVersion(found);
    }
    return info->m_dwComCtlVersion;
}
