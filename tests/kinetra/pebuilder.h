// A small builder of executable images with import tables, for the import-table
// reader's tests, fuzz target and benchmark: the DOS header, the NT headers of
// either width and two sections, ".text" (raw data shorter than its virtual
// size) and ".idata", which holds the descriptors, thunk arrays, module names and
// hint/name records, in that order, so that the last hint/name record ends the
// file. The offsets of everything the tests damage are kept.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace testutil {

struct PEIMPORT {
  std::string name;   // a name import when not empty
  WORD ordinal = 0;   // else an import by this ordinal
};

struct PEMODULE {
  std::string dll;
  std::vector<PEIMPORT> imports;
  bool delay = false;
  bool firstThunkOnly = false;  // OriginalFirstThunk left 0
};

struct PESPEC {
  bool wide = false;
  std::vector<PEMODULE> modules;
  DWORD delayAttributes = 1;
};

struct PEIMAGE {
  std::vector<BYTE> bytes;
  size_t optional = 0;      // file offset of the optional header
  size_t sections = 0;      // of the section table
  size_t idata = 0;         // of .idata's raw data
  DWORD idataRva = 0;
  size_t importDescs = 0;   // of the first import descriptor (0 without)
  size_t delayDescs = 0;
  size_t lastHint = 0;      // of the last hint/name record
  size_t importDirEntry = 0;  // of data directory 1
  size_t delayDirEntry = 0;   // of data directory 13
  size_t rvaCount = 0;        // of NumberOfRvaAndSizes

  template <typename T>
  void Put(size_t at, T value) {
    memcpy(bytes.data() + at, &value, sizeof value);
  }
  template <typename T>
  T Get(size_t at) const {
    T v;
    memcpy(&v, bytes.data() + at, sizeof v);
    return v;
  }
};

constexpr DWORD kTextRva = 0x1000;
constexpr DWORD kTextRaw = 0x200;   // raw bytes of .text; its virtual size is 0x1000
constexpr DWORD kIdataRva = 0x2000;
constexpr DWORD kFileAlign = 0x200;

inline PEIMAGE BuildPE(const PESPEC& spec) {
  PEIMAGE img;
  std::vector<BYTE> sec;  // .idata's raw data
  auto reserve = [&sec](size_t n) {
    size_t at = sec.size();
    sec.resize(at + n);
    return at;
  };
  auto rvaOf = [](size_t at) { return DWORD(kIdataRva + at); };
  const size_t thunkSize = spec.wide ? 8 : 4;

  size_t normal = 0, delayed = 0;
  for (const PEMODULE& m : spec.modules) (m.delay ? delayed : normal)++;
  const size_t importDescs = normal ? reserve((normal + 1) * sizeof(IMAGE_IMPORT_DESCRIPTOR)) : 0;
  const size_t delayDescs = delayed ? reserve((delayed + 1) * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) : 0;
  std::vector<size_t> thunks;
  for (const PEMODULE& m : spec.modules) thunks.push_back(reserve((m.imports.size() + 1) * thunkSize));
  std::vector<size_t> names;
  for (const PEMODULE& m : spec.modules) {
    size_t at = reserve(m.dll.size() + 1);
    memcpy(sec.data() + at, m.dll.c_str(), m.dll.size());
    names.push_back(at);
  }
  size_t lastHint = 0;
  size_t n = 0, d = 0;
  for (size_t i = 0; i < spec.modules.size(); ++i) {
    const PEMODULE& m = spec.modules[i];
    for (size_t k = 0; k < m.imports.size(); ++k) {
      ULONGLONG thunk;
      if (m.imports[k].name.empty()) {
        thunk = m.imports[k].ordinal | (spec.wide ? IMAGE_ORDINAL_FLAG64 : ULONGLONG(IMAGE_ORDINAL_FLAG32));
      } else {
        size_t at = reserve(2 + m.imports[k].name.size() + 1);
        WORD hint = WORD(k);
        memcpy(sec.data() + at, &hint, 2);
        memcpy(sec.data() + at + 2, m.imports[k].name.c_str(), m.imports[k].name.size());
        thunk = rvaOf(at);
        lastHint = at;
      }
      memcpy(sec.data() + thunks[i] + k * thunkSize, &thunk, thunkSize);
    }
    if (m.delay) {
      IMAGE_DELAYLOAD_DESCRIPTOR desc = {};
      desc.Attributes.AllAttributes = spec.delayAttributes;
      desc.DllNameRVA = rvaOf(names[i]);
      desc.ImportNameTableRVA = rvaOf(thunks[i]);
      memcpy(sec.data() + delayDescs + d++ * sizeof desc, &desc, sizeof desc);
    } else {
      IMAGE_IMPORT_DESCRIPTOR desc = {};
      if (!m.firstThunkOnly) desc.OriginalFirstThunk = rvaOf(thunks[i]);
      desc.FirstThunk = rvaOf(thunks[i]);
      desc.Name = rvaOf(names[i]);
      memcpy(sec.data() + importDescs + n++ * sizeof desc, &desc, sizeof desc);
    }
  }

  // Headers.
  const size_t nt = sizeof(IMAGE_DOS_HEADER);
  const size_t optSize = spec.wide ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER32);
  img.optional = nt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
  img.sections = img.optional + optSize;
  const size_t textFile = kFileAlign;
  const size_t idataFile = textFile + kTextRaw;
  img.bytes.assign(idataFile + sec.size(), 0);
  memcpy(img.bytes.data() + idataFile, sec.data(), sec.size());
  img.idata = idataFile;
  img.idataRva = kIdataRva;

  IMAGE_DOS_HEADER dos = {};
  dos.e_magic = IMAGE_DOS_SIGNATURE;
  dos.e_lfanew = LONG(nt);
  img.Put(0, dos);
  img.Put<DWORD>(nt, IMAGE_NT_SIGNATURE);
  IMAGE_FILE_HEADER file = {};
  file.Machine = spec.wide ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
  file.NumberOfSections = 2;
  file.SizeOfOptionalHeader = WORD(optSize);
  file.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE;
  img.Put(nt + sizeof(DWORD), file);

  auto fill = [&](auto opt) {
    opt.Magic = spec.wide ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    opt.SectionAlignment = 0x1000;
    opt.FileAlignment = kFileAlign;
    opt.SizeOfImage = kIdataRva + 0x1000 * DWORD((sec.size() + 0xFFF) / 0x1000);
    opt.SizeOfHeaders = kFileAlign;
    opt.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    if (normal) {
      opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = rvaOf(importDescs);
      opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].Size = DWORD((normal + 1) * sizeof(IMAGE_IMPORT_DESCRIPTOR));
    }
    if (delayed) {
      opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress = rvaOf(delayDescs);
      opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size =
          DWORD((delayed + 1) * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR));
    }
    img.Put(img.optional, opt);
    using OPT = decltype(opt);
    img.importDirEntry = img.optional + offsetof(OPT, DataDirectory) + IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY);
    img.delayDirEntry =
        img.optional + offsetof(OPT, DataDirectory) + IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT * sizeof(IMAGE_DATA_DIRECTORY);
    img.rvaCount = img.optional + offsetof(OPT, NumberOfRvaAndSizes);
  };
  if (spec.wide)
    fill(IMAGE_OPTIONAL_HEADER64{});
  else
    fill(IMAGE_OPTIONAL_HEADER32{});

  IMAGE_SECTION_HEADER text = {};
  memcpy(text.Name, ".text", 5);
  text.Misc.VirtualSize = 0x1000;
  text.VirtualAddress = kTextRva;
  text.SizeOfRawData = kTextRaw;
  text.PointerToRawData = DWORD(textFile);
  img.Put(img.sections, text);
  IMAGE_SECTION_HEADER idata = {};
  memcpy(idata.Name, ".idata", 6);
  idata.Misc.VirtualSize = DWORD(sec.size());
  idata.VirtualAddress = kIdataRva;
  idata.SizeOfRawData = DWORD(sec.size());
  idata.PointerToRawData = DWORD(idataFile);
  img.Put(img.sections + sizeof(IMAGE_SECTION_HEADER), idata);

  img.importDescs = normal ? idataFile + importDescs : 0;
  img.delayDescs = delayed ? idataFile + delayDescs : 0;
  img.lastHint = lastHint ? idataFile + lastHint : 0;
  return img;
}

}  // namespace testutil
