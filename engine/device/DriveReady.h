// Whether a drive letter names a drive that is ready.
#pragma once

// Throws std::invalid_argument("非有效驱动器 ID") for a character that is no letter.
bool IsDriveValid(char Drive);
