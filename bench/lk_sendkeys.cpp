// Drives a window from outside for screenshots under the test display: opens
// its menu bar by mnemonic and sends keys, as a user at the keyboard would;
// sizes the window's client area, clicks a button of it or right-clicks a
// control (both found by control id among all its descendants).
//
//   lk_sendkeys64.exe "<window title>" menu:<letter> | key:<virtual key> |
//       size:<width>x<height> | click:<id> | rclick:<id>:<x>:<y> |
//       lclick:<id>:<x>:<y> | hover:<id>:<x>:<y> | post:<message>:<wParam>:<lParam> ...
//
// rclick and lclick press a mouse button at the control's client point, hover
// moves the cursor there, post posts a message to the window itself.
#include <windows.h>

#include <cstdio>
#include <cwchar>

struct FIND {
  int id;
  HWND found;
};
BOOL CALLBACK FindById(HWND w, LPARAM p) {
  auto f = reinterpret_cast<FIND*>(p);
  if (GetDlgCtrlID(w) != f->id) return TRUE;
  f->found = w;
  return FALSE;
}
HWND Descendant(HWND window, const wchar_t* id) {
  FIND f = {int(std::wcstol(id, nullptr, 0)), nullptr};
  EnumChildWindows(window, FindById, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fwprintf(stderr, L"usage: lk_sendkeys \"<title>\" menu:<letter> | key:<vk> ...\n");
    return 2;
  }
  HWND window = FindWindowW(nullptr, argv[1]);
  if (!window) {
    std::fwprintf(stderr, L"no window \"%ls\"\n", argv[1]);
    return 1;
  }
  SetForegroundWindow(window);
  for (int i = 2; i < argc; ++i) {
    if (std::wcsncmp(argv[i], L"menu:", 5) == 0) {
      PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, LPARAM(argv[i][5]));
    } else if (std::wcsncmp(argv[i], L"key:", 4) == 0) {
      INPUT in[2] = {};
      in[0].type = in[1].type = INPUT_KEYBOARD;
      in[0].ki.wVk = in[1].ki.wVk = WORD(std::wcstoul(argv[i] + 4, nullptr, 0));
      in[1].ki.dwFlags = KEYEVENTF_KEYUP;
      SendInput(2, in, sizeof(INPUT));
    } else if (std::wcsncmp(argv[i], L"size:", 5) == 0) {
      wchar_t* end = nullptr;
      const long cx = std::wcstol(argv[i] + 5, &end, 10);
      const long cy = end && *end == L'x' ? std::wcstol(end + 1, nullptr, 10) : 0;
      RECT frame, client;
      GetWindowRect(window, &frame);
      GetClientRect(window, &client);
      SetWindowPos(window, nullptr, 0, 0, cx + (frame.right - frame.left) - client.right,
                   cy + (frame.bottom - frame.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    } else if (std::wcsncmp(argv[i], L"click:", 6) == 0) {
      if (HWND button = Descendant(window, argv[i] + 6)) PostMessageW(button, BM_CLICK, 0, 0);
    } else if (std::wcsncmp(argv[i], L"rclick:", 7) == 0 || std::wcsncmp(argv[i], L"lclick:", 7) == 0 ||
               std::wcsncmp(argv[i], L"hover:", 6) == 0) {
      const bool hover = argv[i][0] == L'h';
      const wchar_t* arg = argv[i] + (hover ? 6 : 7);
      wchar_t* end = nullptr;
      HWND control = Descendant(window, arg);
      std::wcstol(arg, &end, 0);
      const long x = end && *end == L':' ? std::wcstol(end + 1, &end, 10) : 0;
      const long y = end && *end == L':' ? std::wcstol(end + 1, nullptr, 10) : 0;
      POINT pt = {x, y};
      ClientToScreen(control, &pt);
      SetCursorPos(pt.x, pt.y);
      INPUT in[2] = {};
      in[0].type = in[1].type = INPUT_MOUSE;
      if (hover) {
        in[0].mi.dwFlags = MOUSEEVENTF_MOVE;
        SendInput(1, in, sizeof(INPUT));
      } else {
        const bool left = argv[i][0] == L'l';
        in[0].mi.dwFlags = left ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN;
        in[1].mi.dwFlags = left ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP;
        SendInput(2, in, sizeof(INPUT));
      }
    } else if (std::wcsncmp(argv[i], L"post:", 5) == 0) {
      wchar_t* end = nullptr;
      const UINT message = UINT(std::wcstoul(argv[i] + 5, &end, 0));
      const WPARAM wp = end && *end == L':' ? WPARAM(std::wcstoul(end + 1, &end, 0)) : 0;
      const LPARAM lp = end && *end == L':' ? LPARAM(std::wcstol(end + 1, nullptr, 0)) : 0;
      PostMessageW(window, message, wp, lp);
    }
    Sleep(400);  // let the menu open before the next key
  }
  return 0;
}
