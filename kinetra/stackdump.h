// The call stack of one thread of a process (this one included), each frame
// described with its module, symbol and source line by the system's debug-help
// library, for the call-stack window of the threads page.
//
// Addresses are of the full width of the build: the 64-bit twin walks 64-bit
// threads with their own registers and 32-bit (WOW64) threads with theirs.
#pragma once

#include <windows.h>

#include <dbghelp.h>

#include "kinetra/kinetraapi.h"

// One frame; a plain record, copied by value. Every text is terminated and cut
// to its field.
class KINETRA_API _SI_STACKFRAME {
 public:
  static constexpr DWORD kDisplayChars = 512;
  static constexpr DWORD kTextChars = 256;

  _SI_STACKFRAME() { Init(); }

  BOOL Init();
  void Delete() {}

  // Fills the frame from the symbol handler's records; each record may be null
  // (its query failed). Names are undecorated through the debug-help library.
  BOOL LoadInfo(DWORD64 programCounter, DWORD64 returnAddress, const IMAGEHLP_SYMBOL64* symbol,
                DWORD64 symbolDisplacement, const IMAGEHLP_MODULEW64* module, const IMAGEHLP_LINE64* line,
                DWORD lineDisplacement);

  DWORD64 GetProgramCounter() const { return programCounter_; }
  DWORD64 GetReturnAddress() const { return returnAddress_; }
  // "module!function()", "module!function() + N Bytes", "module+OFFSET" or
  // "0xADDRESS", by what is known of the frame.
  const wchar_t* GetDisplayName() const { return displayName_; }
  BOOL GetSymbolOK() const { return symbolOK_; }
  const wchar_t* GetSymbolName() const { return symbolName_; }
  const wchar_t* GetSymbolUndc() const { return symbolUndecorated_; }
  const wchar_t* GetSymbolDecl() const { return symbolDeclaration_; }
  DWORD64 GetSymbolOffset() const { return symbolOffset_; }
  BOOL GetModuleOK() const { return moduleOK_; }
  const wchar_t* GetModuleImage() const { return moduleImage_; }
  DWORD64 GetModuleBase() const { return moduleBase_; }
  BOOL GetSourceOK() const { return sourceOK_; }
  const wchar_t* GetSourceStr() const { return sourceText_; }
  const wchar_t* GetSourceFile() const { return sourceFile_; }
  DWORD GetSourceLine() const { return sourceLine_; }
  DWORD GetSourceOffset() const { return sourceOffset_; }

 private:
  DWORD64 programCounter_;
  DWORD64 returnAddress_;
  wchar_t displayName_[kDisplayChars];
  BOOL symbolOK_;
  wchar_t symbolName_[kTextChars];
  wchar_t symbolUndecorated_[kTextChars];
  wchar_t symbolDeclaration_[kTextChars];
  DWORD64 symbolOffset_;
  BOOL moduleOK_;
  wchar_t moduleImage_[kTextChars];
  DWORD64 moduleBase_;
  BOOL sourceOK_;
  wchar_t sourceText_[kTextChars];
  wchar_t sourceFile_[kTextChars];
  DWORD sourceLine_;
  DWORD sourceOffset_;
};

// The dump: it owns its frames (a copy of a dump copies them); the process and
// thread handles stay the caller's. Valid when zero-filled.
class KINETRA_API _SI_STACKDUMP {
 public:
  static constexpr DWORD kMaxFrames = 256;
  static constexpr DWORD kTextChars = 260;

  _SI_STACKDUMP();
  ~_SI_STACKDUMP();
  _SI_STACKDUMP(const _SI_STACKDUMP& other);
  // Copies the frames; frames that find no memory are left out.
  _SI_STACKDUMP& operator=(const _SI_STACKDUMP& other);

  // Empty (frames of an earlier walk are released).
  BOOL Init();
  void Delete();

  // Walks the thread's stack on a worker thread and waits for it, so a thread
  // may dump itself. The process needs query-information and memory-read
  // access, the thread get-context, suspend/resume and query-information
  // access. Frames beyond the room are not recorded. True when the walk ran;
  // false (with the error) when the symbol handler did not start, the thread
  // could not be suspended or its registers read, or a frame found no memory.
  // The thread is resumed only when this walk suspended it. Not to be called
  // while holding the debug-help lock.
  BOOL CreateStackDump(HANDLE process, HANDLE thread, const wchar_t* text);
  static DWORD WINAPI StackDumpThread(LPVOID dump);
  // The walk itself, on the calling thread (which must not be the thread walked).
  BOOL StackDumpWk(HANDLE process, HANDLE thread, const wchar_t* text);

  // A copy of the frame; a zeroed frame at or beyond the count.
  _SI_STACKFRAME GetFrame(DWORD index) const;
  DWORD GetFrameCount() const { return frameCount_; }

 private:
  void Release();

  DWORD frameCount_;
  _SI_STACKFRAME* frames_[kMaxFrames];
  HANDLE process_;
  HANDLE thread_;
  wchar_t text_[kTextChars];
  DWORD workerError_;
};
