// Version resources of a test's own making, laid out as a resource compiler lays
// them out: each node a header (length, value length, type), its key, its value
// and its children, each part aligned to four bytes from the node's start.
#pragma once

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace testutil {

using VersionBytes = std::vector<BYTE>;

inline void AlignVersion(VersionBytes* b) {
  while (b->size() % 4) b->push_back(0);
}

// type 1: a text of valueLength characters (terminator included); type 0:
// valueLength bytes. A null value is none.
inline VersionBytes VersionNode(const wchar_t* key, const void* value, WORD valueLength, WORD type,
                                const std::vector<VersionBytes>& children) {
  VersionBytes b(6, 0);
  const BYTE* k = reinterpret_cast<const BYTE*>(key);
  b.insert(b.end(), k, k + (wcslen(key) + 1) * sizeof(wchar_t));
  AlignVersion(&b);
  if (value) {
    const BYTE* v = static_cast<const BYTE*>(value);
    b.insert(b.end(), v, v + (type == 1 ? valueLength * sizeof(wchar_t) : valueLength));
    AlignVersion(&b);
  }
  for (const VersionBytes& c : children) {
    b.insert(b.end(), c.begin(), c.end());
    AlignVersion(&b);
  }
  WORD length = WORD(b.size());
  memcpy(b.data(), &length, 2);
  memcpy(b.data() + 2, &valueLength, 2);
  memcpy(b.data() + 4, &type, 2);
  return b;
}

inline VersionBytes VersionText(const wchar_t* key, const wchar_t* value) {
  return VersionNode(key, value, WORD(wcslen(value) + 1), 1, {});
}

// A whole resource: the fixed record (file version 2.3.4.5), the texts in one
// string table and a translation table that names it (US English, Unicode).
inline VersionBytes VersionResource(const std::vector<VersionBytes>& texts, const wchar_t* table = L"040904b0",
                                    bool fixed = true) {
  VS_FIXEDFILEINFO ffi = {};
  ffi.dwSignature = 0xFEEF04BD;
  ffi.dwStrucVersion = 0x10000;
  ffi.dwFileVersionMS = 0x00020003;
  ffi.dwFileVersionLS = 0x00040005;
  ffi.dwFileDateMS = 0x01D00000;
  ffi.dwFileDateLS = 0x12345678;
  WORD translation[2] = {0x0409, 0x04b0};
  VersionBytes stringTable = VersionNode(table, nullptr, 0, 1, texts);
  VersionBytes sfi = VersionNode(L"StringFileInfo", nullptr, 0, 1, {stringTable});
  VersionBytes var = VersionNode(L"Translation", translation, sizeof translation, 0, {});
  VersionBytes vfi = VersionNode(L"VarFileInfo", nullptr, 0, 1, {var});
  return VersionNode(L"VS_VERSION_INFO", fixed ? &ffi : nullptr, fixed ? WORD(sizeof ffi) : 0, 0, {sfi, vfi});
}

// The 16-bit form of older modules: narrow keys, no type word, values of
// valueLength bytes (a text with its terminator).
inline VersionBytes VersionNode16(const char* key, const void* value, WORD valueLength,
                                  const std::vector<VersionBytes>& children) {
  VersionBytes b(4, 0);
  for (const char* k = key;; ++k) {
    b.push_back(BYTE(*k));
    if (!*k) break;
  }
  AlignVersion(&b);
  if (value) {
    const BYTE* v = static_cast<const BYTE*>(value);
    b.insert(b.end(), v, v + valueLength);
    AlignVersion(&b);
  }
  for (const VersionBytes& c : children) {
    b.insert(b.end(), c.begin(), c.end());
    AlignVersion(&b);
  }
  WORD length = WORD(b.size());
  memcpy(b.data(), &length, 2);
  memcpy(b.data() + 2, &valueLength, 2);
  return b;
}

inline VersionBytes VersionText16(const char* key, const char* value) {
  return VersionNode16(key, value, WORD(strlen(value) + 1), {});
}

// A whole 16-bit resource, laid out as VersionResource lays out its own.
inline VersionBytes VersionResource16(const std::vector<VersionBytes>& texts) {
  VS_FIXEDFILEINFO ffi = {};
  ffi.dwSignature = 0xFEEF04BD;
  ffi.dwFileVersionMS = 0x00020003;
  ffi.dwFileVersionLS = 0x00040005;
  WORD translation[2] = {0x0409, 0x04e4};
  VersionBytes table = VersionNode16("040904E4", nullptr, 0, texts);
  VersionBytes sfi = VersionNode16("StringFileInfo", nullptr, 0, {table});
  VersionBytes var = VersionNode16("Translation", translation, sizeof translation, {});
  VersionBytes vfi = VersionNode16("VarFileInfo", nullptr, 0, {var});
  return VersionNode16("VS_VERSION_INFO", &ffi, WORD(sizeof ffi), {sfi, vfi});
}

}  // namespace testutil
