// The address resolver: one address in a given process turned into its module,
// the nearest symbol with the distance from it, and the source file and line.
// User-space addresses go through the debug-help symbol engine, addresses in
// the kernel range through the list of loaded device drivers. A resolution runs
// once, on request; its results stay in the object and are read by getters.
#pragma once

#include <windows.h>

#include "quarl/base/objhdr.h"
#include "quarl/quarlapi.h"

namespace quarl {

class QUARL_API _PROCADRINFO {
 public:
  static constexpr int kTextChars = 256;

  // Creates the object's lock and brings it into its ready, unresolved state.
  _PROCADRINFO();
  // Destroys the lock; the object is deleted.
  ~_PROCADRINFO();
  // A new lock of its own and the other resolver's results.
  _PROCADRINFO(const _PROCADRINFO& other);
  // Copies the other resolver's header, address, texts, flags and numbers; each
  // object keeps its own lock.
  _PROCADRINFO& operator=(const _PROCADRINFO& other);

  // Clears every result and marks the object ready. The lock lives from
  // construction to destruction: Init on a ready (or deleted) object takes it
  // rather than creating it again. TRUE.
  BOOL Init();
  // Marks the object deleted ("del"); every operation then answers its empty
  // value until the next Init. TRUE.
  BOOL Delete();
  BOOL IsClassReady() const;

  // Resolves the address in the process, whose handle must allow querying it
  // and reading its memory. Every result of an earlier resolution is cleared
  // first. FALSE when the object is not ready or the symbol engine cannot be
  // started for the process (the display name then shows the address); lookups
  // that find nothing only leave their flags clear.
  BOOL ResolveAddress(HANDLE process, DWORD64 address);
  // Resolves several addresses of one process in one session of the symbol
  // engine: starting the engine for a process costs far more than the lookups
  // (tens of milliseconds against microseconds), so a caller with many
  // addresses pays it once. infos[i] ends as ResolveAddress(process,
  // addresses[i]) would leave it. Stops once `budgetMs` have passed since the
  // first lookup (0: no limit; the engine's start and the first module's
  // symbols are paid in any case) and returns how many of the first entries
  // were dealt with, at least one; objects that are not ready are passed over
  // and counted.
  static DWORD ResolveAddresses(HANDLE process, _PROCADRINFO* const* infos, const DWORD64* addresses, DWORD count,
                                DWORD budgetMs);

  // Text getters: the capacity is in bytes; at most capacity / 2 - 1 characters
  // and a terminator are written, a longer text is cut. They return the buffer;
  // on an object that is not ready they leave it alone and return a static
  // empty text.
  //
  // "module!symbol() + 0xN", "module!symbol()", "module+0xN", "module", or the
  // address in hexadecimal (eight digits below 4 GB, all of them above).
  wchar_t* GetDisplayName(wchar_t* buffer, DWORD capacity);
  // The module's full path (empty when no module was found).
  wchar_t* GetModulePathname(wchar_t* buffer, DWORD capacity);
  // The source file's full path, or an empty text without source information.
  wchar_t* GetSourceFile(wchar_t* buffer, DWORD capacity);
  // "file (line) + 0xN", "file (line)", or an empty text.
  wchar_t* GetSourceDisplayStr(wchar_t* buffer, DWORD capacity);

  DWORD GetSourceLine();
  DWORD GetSourceOffset();
  // The low 32 bits of the distance from the symbol.
  DWORD GetSymbolOffset();
  BOOL IsModuleValid();
  BOOL IsSymbolValid();
  BOOL IsSourceValid();

 private:
  // What a resolution finds, besides the address.
  struct RESULTS {
    wchar_t modulePath[kTextChars];
    wchar_t symbolName[kTextChars];
    wchar_t sourceFile[kTextChars];
    BOOL moduleValid;
    BOOL symbolValid;
    BOOL sourceValid;
    DWORD64 symbolDisplacement;
    DWORD sourceDisplacement;
    DWORD sourceLine;
    DWORD64 moduleOffset;
  };

  bool Ready() const;
  bool ResolveDriver(DWORD64 address);
  // The symbol engine started for a process: which set of calls it uses.
  enum class SESSION { None, Wide, Narrow };
  static SESSION OpenSession(HANDLE process);
  static void CloseSession(HANDLE process);
  void LookupSymbols(SESSION session, HANDLE process, DWORD64 address);

  OBJHEADER header;
  DWORD64 address;
  CRITICAL_SECTION lock;  // guards the address and the results
  RESULTS results;
};

}  // namespace quarl
