// Sizes of system records as the system documents them for each bitness; the
// one place tests learn them, so a header or target-version change that alters
// a record the project hands to the system is caught.
#pragma once

#include <windows.h>

namespace testbase {

constexpr bool k64Bit = sizeof(void*) == 8;
// The notification-icon record with the item identifier and the balloon icon.
constexpr DWORD kNotifyIconDataBytes = k64Bit ? 976 : 956;

}  // namespace testbase
