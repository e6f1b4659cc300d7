/*
 * Checks a drive letter by asking for its size (A is 1) with critical-error boxes suppressed, so
 * an empty drive gives -1 rather than a system prompt.
 */
#include "device/DriveReady.h"

#include <stdexcept>

#include "System.h"
#include "WinApi.h"

bool IsDriveValid(char Drive) {
    if (Drive >= 'a' && Drive <= 'z') Drive = static_cast<char>(Drive - 32);
    if (Drive < 'A' || Drive > 'Z') throw std::invalid_argument("非有效驱动器 ID");
    const win::UINT previous = win::SetErrorMode(win::SEM_FAILCRITICALERRORS);
    bool ready = false;
    try {
        ready = platform::DiskSize(Drive - 64) != -1;
    } catch (...) {
        win::SetErrorMode(previous);
        throw;
    }
    win::SetErrorMode(previous);
    return ready;
}
