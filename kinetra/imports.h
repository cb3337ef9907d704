// The import table and the delay-load import table of an executable file on
// disk (32-bit and 64-bit images, read by either build): a list of modules, each
// with the functions it imports.
//
// The file is parsed from a copy in memory, never loaded. Its bytes are foreign:
// every read is bounded by the number of bytes actually read, and the counts a
// file states are capped, so that a damaged or crafted file ends the load with
// FALSE instead of a fault or an exhausted memory.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "kinetra/imageinfo.h"
#include "kinetra/kinetraapi.h"
#include "quarl/base/objhdr.h"

namespace kinetra {

// The bytes of a file as they were read: nothing past size is ever touched.
struct IMAGEVIEW {
  const BYTE* data;
  size_t size;
};

class KINETRA_API _IMPORTLIST {
 public:
  // Far above what real files hold. Past one of them the load ends with FALSE.
  static constexpr DWORD kMaxTableEntries = 65535;  // descriptors of a table, thunks of a module
  static constexpr DWORD kMaxImports = 65536;       // imports of the whole list
  // The most of a file that is read: the tables lie in the sections' raw data,
  // which real images keep far below this; an overlay behind them is not read.
  static constexpr ULONGLONG kMaxReadBytes = 256ull << 20;

  class KINETRA_API _MODULE {
   public:
    class KINETRA_API _IMPORT {
     public:
      static constexpr DWORD kDecoratedChars = 128;
      static constexpr DWORD kUndecoratedChars = 384;
      static constexpr DWORD kFunctionChars = 256;

      _IMPORT();
      ~_IMPORT();
      _IMPORT(const _IMPORT&) = delete;
      _IMPORT& operator=(const _IMPORT&) = delete;

      BOOL Init();
      BOOL ReInit();
      BOOL Delete();
      BOOL IsClassReady() const;

      // name: a terminated 8-bit name. The first value is the hint of a name
      // import (0 for an ordinal), the second has no meaning yet.
      BOOL SetInfo(const char* name, ULONGLONG hint, ULONGLONG reserved);
      // Copy into buf (capacity in bytes), cut to fit; FALSE when not ready or
      // cut (the cut text is copied all the same).
      BOOL GetDecoratedName(wchar_t* buf, DWORD bytes) const;
      BOOL GetUndecoratedName(wchar_t* buf, DWORD bytes) const;
      BOOL GetFunctionName(wchar_t* buf, DWORD bytes) const;
      ULONGLONG GetHint() const { return hint_; }

      // The system's locale order of the function names: -1, 0 or 1.
      static int AlphaCompare(const _IMPORT* a, const _IMPORT* b);

     private:
      BOOL InitAt(void* creator);

      quarl::OBJHEADER hdr_;
      wchar_t decorated_[kDecoratedChars];
      wchar_t undecorated_[kUndecoratedChars];
      wchar_t function_[kFunctionChars];
      ULONGLONG hint_;
      ULONGLONG reserved_;
    };

    static constexpr DWORD kNameChars = 256;

    _MODULE();
    ~_MODULE();
    _MODULE(const _MODULE&) = delete;
    _MODULE& operator=(const _MODULE&) = delete;

    BOOL Init();
    BOOL ReInit();
    BOOL Delete();
    BOOL IsClassReady() const;

    // thunks and name are file offsets inside the view. budget: how many more
    // imports the list may take; lowered by those added. FALSE where reading
    // ended (a damaged table, a cap, no memory); what was read before stays.
    BOOL LoadImportTable32(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay, DWORD* budget);
    BOOL LoadImportTable64(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay, DWORD* budget);

    DWORD GetImportCount() const;
    // In file order; null at or past the count.
    _IMPORT* GetImport(DWORD index) const;
    // In the order of AlphaCompare (sorted once, after the last addition);
    // null past the count. Without memory for the order, as GetImport.
    _IMPORT* GetImportSorted(DWORD index);
    BOOL GetModuleName(wchar_t* buf, DWORD bytes) const;
    BOOL IsDelayLoaded() const;

   protected:
    BOOL ExtendBuffer();

   private:
    BOOL InitAt(void* creator);
    BOOL SetName(const IMAGEVIEW& view, size_t name, BOOL delay);
    BOOL AddImport(const IMAGEVIEW& view, ULONGLONG thunk, bool ordinal, bool wide, DWORD* budget);
    template <typename THUNK>
    BOOL LoadTable(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay, DWORD* budget);
    void DropSorted();

    quarl::OBJHEADER hdr_;
    wchar_t name_[kNameChars];
    DWORD count_;
    DWORD capacity_;
    _IMPORT** imports_;
    BOOL delay_;
    _IMPORT** sorted_;  // the order of GetImportSorted, for the first sortedCount_ imports
    DWORD sortedCount_;
  };

  _IMPORTLIST();
  ~_IMPORTLIST();
  _IMPORTLIST(const _IMPORTLIST&) = delete;
  _IMPORTLIST& operator=(const _IMPORTLIST&) = delete;

  BOOL Init();
  BOOL ReInit();
  BOOL Delete();
  BOOL IsClassReady() const;

  // Reads the file and fills the list (emptied first). FALSE when the file
  // cannot be read, and where a damaged table ended the load (the modules read
  // until then stay); TRUE with no modules for a machine type other than x86
  // and x64. The last error tells why.
  BOOL LoadImportList(const wchar_t* path);
  // The same on bytes already in memory.
  BOOL LoadImportImage(const BYTE* data, size_t size);

  DWORD GetModuleCount() const;
  _MODULE* GetModule(DWORD index) const;

  // offset: of the first descriptor inside the view.
  BOOL LoadImportDirectory32(const IMAGEVIEW& view, size_t offset);
  BOOL LoadImportDirectory64(const IMAGEVIEW& view, size_t offset);
  BOOL LoadDelayLoadDirectory32(const IMAGEVIEW& view, size_t offset);
  BOOL LoadDelayLoadDirectory64(const IMAGEVIEW& view, size_t offset);

  // The file offset of a relative address: inside the raw data of the first
  // section (in table order) that holds it, and inside the view. 0 when none.
  static size_t ImageRVAToOffset32(const IMAGEVIEW& view, DWORD rva);
  static size_t ImageRVAToOffset64(const IMAGEVIEW& view, DWORD rva);
  // That section's header (inside the view); null when none.
  static const IMAGE_SECTION_HEADER* ImageRVAToSection32(const IMAGEVIEW& view, DWORD rva);
  static const IMAGE_SECTION_HEADER* ImageRVAToSection64(const IMAGEVIEW& view, DWORD rva);

 protected:
  BOOL AddModule32(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay);
  BOOL AddModule64(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay);
  BOOL ExtendBuffer();

 private:
  BOOL InitAt(void* creator);
  BOOL AddModule(const IMAGEVIEW& view, size_t thunks, size_t name, BOOL delay, bool wide);
  BOOL LoadImports(const IMAGEVIEW& view, size_t offset, bool wide);
  // 1 loaded, 0 damaged, -1 ignored (addresses not relative to the image).
  int LoadDelay(const IMAGEVIEW& view, size_t offset, bool wide);

  quarl::OBJHEADER hdr_;
  _MODULE** modules_;
  DWORD count_;
  DWORD capacity_;
  DWORD budget_;  // imports the list may still take
};

}  // namespace kinetra
