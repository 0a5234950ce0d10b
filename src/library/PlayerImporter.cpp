#include "library/PlayerImporter.h"

#include <sys/stat.h>

GrowingPacer::GrowingPacer(PacerClock& clock, const std::array<uint32_t, 5>& thresholds)
    : _pacer(20, clock), _thresholds(thresholds)
{
}

void GrowingPacer::Count()
{
    ++_count;
    if (_count % 10 == 0)
        _pacer.Pace();
    for (int step = 0; step < 5; ++step) {
        const uint32_t percent = 30 + 10 * static_cast<uint32_t>(step);
        if (_count == _thresholds[step] && _percent < percent) {
            _percent = percent;
            _pacer.SetPercent(percent);
        }
    }
}

bool FileModificationTime(const std::string& utf8Path, int64_t& time)
{
    struct stat status {};
    if (::stat(utf8Path.c_str(), &status) != 0)
        return false;
    // Full 64-bit seconds with the nanoseconds: a library saved again within
    // the second of an import must still count as changed.
    time = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}
