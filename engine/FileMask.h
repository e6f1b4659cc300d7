// Wildcard masks ("*" and "?") of the searches.
#pragma once

#include <string>

bool MatchFileMask(const std::string& Name, const std::string& Mask);
