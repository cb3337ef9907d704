// A short-lived child for the churn soak: lives the given number of
// milliseconds (0: ends at once) and exits by itself. Kept tiny so that starting
// thousands of them costs the system little beyond the process itself.
//
//   lk_shortchild64.exe <milliseconds>
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  const unsigned long ms = argc > 1 ? std::wcstoul(argv[1], nullptr, 10) : 0;
  if (ms) Sleep(DWORD(ms));
  return 0;
}
