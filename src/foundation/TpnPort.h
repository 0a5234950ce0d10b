// Portable file-system helpers.
#pragma once

#include <sys/stat.h>

// stat() on a UTF-16 path (converted to UTF-8 for the system). Returns 0 and
// fills buffer on success; -1 after logging when an argument is missing or
// stat() fails.
[[nodiscard]] int filestat(struct stat* buffer, const char16_t* path);
