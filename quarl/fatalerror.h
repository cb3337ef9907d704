// The runtime's last line of defence: a fatal-error dialog after which the
// process ends, an unhandled-exception filter that shows where the program
// failed and ends it, a message box with the system's text for an error code,
// and the symbolic names of error and exception codes.
#pragma once

#include <windows.h>

#include "quarl/base/objhdr.h"
#include "quarl/quarlapi.h"

namespace quarl {

// The system's codes for a fatal application exit and an unhandled exception.
constexpr UINT kExitFatalError = 713;
constexpr UINT kExitUnhandledException = 574;

// Shows the fatal-error dialog (102) with the message and ends the process with
// 713. When the dialog cannot be created (no memory left, typically) a message
// box shows the text instead. Only the first report of the process is shown: a
// report from another thread meanwhile waits for the end. Never returns.
QUARL_API void ReportFatalError(const wchar_t* message);
// The same with "message (0xADDRESS)", the error code's symbolic name and the
// system's text for it, cut to 511 characters.
QUARL_API void ReportFatalError(const wchar_t* message, void* codeAddress, DWORD errorCode);

// A message box of the text, a line break and the system's text for the error
// code (cut to 511 characters); the message box's result.
QUARL_API int ErrorMsgBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style, DWORD errorCode);

// The process's exception filter (install it with SetUnhandledExceptionFilter;
// qualify the name, kernel32 has one of its own): captures the exception, shows
// where it happened (dialog 101) and ends the process with 574. The dialog runs
// on a fresh thread, so a thread without stack left still gets it; a second
// fault, in the dialog or on another thread, opens no second one. Never returns.
QUARL_API LONG WINAPI UnhandledExceptionFilter(EXCEPTION_POINTERS* exception);

// The dialog procedures. Dialog 102 takes the message text as its parameter
// (null: no message); dialog 101 a captured exception (const _EXCEPTIONINFO*).
// Both end with the button pressed; ending the process is their caller's.
QUARL_API INT_PTR CALLBACK DialogFatalError(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
QUARL_API INT_PTR CALLBACK DialogException(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Symbolic names ("ERROR_ACCESS_DENIED", "EXCEPTION_ACCESS_VIOLATION"); an
// empty text for a code without one, never null.
QUARL_API const wchar_t* GetErrorCodeStr(DWORD errorCode);
QUARL_API const wchar_t* GetExceptionCodeStr(DWORD exceptionCode);

// A captured exception: the faulting module's file name, the thread's context
// and the exception record, in this process's own record layouts.
class QUARL_API _EXCEPTIONINFO {
 public:
  // Always starts cleared: the bytes of a fresh object mean nothing.
  _EXCEPTIONINFO();
  ~_EXCEPTIONINFO();
  // Clears the record unless it is ready already; then records the caller and
  // the size and marks it ready. TRUE.
  BOOL Init();
  // Clears the record and initialises it. TRUE.
  BOOL ReInit();
  BOOL IsClassReady() const;
  // Marks the record deleted. TRUE.
  BOOL Delete();

  // Copies the context and the exception record and finds the module that holds
  // the faulting instruction. FALSE when the record is not ready or nothing is given.
  BOOL QueryExceptionInfo(const EXCEPTION_POINTERS* exception);
  // The captured instruction pointer.
  ULONG_PTR GetAddressPC() const;
  // The file name of the module holding it; empty when none does.
  const wchar_t* GetModuleName() const;
  EXCEPTION_RECORD GetExceptionRecord() const;
  CONTEXT GetContext() const;

 private:
  void Clear();
  void Mark(void* creator);

  OBJHEADER header;  // ready marker, second marker, creator, size
  wchar_t moduleName[256];
  CONTEXT context;
  EXCEPTION_RECORD record;
};

}  // namespace quarl
