#pragma once
// Export/import marker of the network connection library.
#ifdef LINKGAUGE_BUILDING
#define LINKGAUGE_API __declspec(dllexport)
#else
#define LINKGAUGE_API __declspec(dllimport)
#endif
