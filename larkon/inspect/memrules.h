// What the memory viewer, its search and the Virtual Memory page compute
// without a window: the names of region attributes, address texts and their
// parsing, the hexadecimal dump, the string scanner with its wildcard match,
// and the walks over a process's regions. The regions and their bytes come
// through a source of the caller's (the system's for a process handle, or a
// test's), so every rule here can be run over made-up memory.
#pragma once

#include <windows.h>

#include <cstddef>

namespace larkon {

// ---- texts -----------------------------------------------------------------------------

// "MEM_COMMIT", "MEM_FREE", "MEM_RESERVE"; any other value "0x%.8X".
void RegionStateText(DWORD state, wchar_t* buf, size_t cch);
// "MEM_IMAGE", "MEM_MAPPED", "MEM_PRIVATE"; any other value "0x%.8X".
void RegionTypeText(DWORD type, wchar_t* buf, size_t cch);
// 0 gives `undefined`; the eight plain protections their names; anything
// else (modifier bits included) "0x%.8X".
void ProtectionText(DWORD protect, const wchar_t* undefined, wchar_t* buf, size_t cch);

// "0x" and the address in hexadecimal: eight digits below 4 GB, all of them
// above (a 64-bit image lies at 0x140000000).
void AddressText(DWORD64 address, wchar_t* buf, size_t cch);

// The leading hexadecimal number of a text (an address typed, or an entry of
// the address list): blanks, an optional "0x", then 1 to 16 digits; the rest
// is ignored. FALSE when there is no digit or the number does not fit 64 bits.
BOOL ParseAddress(const wchar_t* text, DWORD64* address);

// ---- the dump --------------------------------------------------------------------------

enum class DUMPSTYLE { Viewer, Page };  // the page's lines begin with ":"

constexpr size_t kDumpBytesPerLine = 16;
// The viewer shows at most this much of a region, the page a page of it.
constexpr size_t kViewerDumpBytes = 65536;
constexpr size_t kPageDumpBytes = 4096;

// Characters of the dump of `bytes` bytes starting at `address`, terminator
// included: every line the same length (the address as wide as the last
// line's needs, at least eight digits), each ending in "\r\n".
size_t DumpCapacity(size_t bytes, DWORD64 address, DUMPSTYLE style);
// Writes the dump: per line the address of its first byte, 8 bytes in
// hexadecimal, a blank, the next 8, a blank and the 16 bytes as characters (a
// byte that, signed, is above 0x21, or the blank, as itself, every other as
// "."); a short last line is filled with blanks. A buffer below DumpCapacity
// gives an empty text. Reads exactly `bytes` bytes; returns the characters
// written (terminator not counted).
size_t FormatDump(const BYTE* data, size_t bytes, DWORD64 address, DUMPSTYLE style, wchar_t* out, size_t cch);

// ---- strings in memory -------------------------------------------------------------------

// Classes of the scanner's characters: a byte's (taken as Latin-1) and a
// 16-bit value's (through its one-byte equivalent in a code page; a value
// without an exact one has none).
enum : BYTE { MS_START = 1, MS_CONTINUE = 2 };
struct MEMSCANCLASSES {
  BYTE narrow[256];
  BYTE wide[65536];
};
// FALSE when the code page is not installed.
BOOL BuildMemScanClasses(UINT codePage, MEMSCANCLASSES* classes);
// The classes of the system's code page, built once.
const MEMSCANCLASSES* SystemMemScanClasses();

constexpr size_t kMaxScanChars = 127;   // the longest string taken in one piece
constexpr size_t kMinScanChars = 5;     // shorter strings are not reported
constexpr size_t kMaxSearchText = 256;  // what the user's text is cut to
constexpr size_t kPatternChars = kMaxSearchText + 3;  // "*text*" and its terminator

// The search pattern of a text: "*text*" (the text cut to kMaxSearchText
// characters), or an empty pattern for an empty text, which lists every string.
void SearchPattern(const wchar_t* text, wchar_t* pattern, size_t cch);
// Case-insensitive match with "*" (any run) and "?" (one character); every
// other character, ";" and "." among them, stands for itself.
BOOL WildcardMatch(const wchar_t* pattern, const wchar_t* text);

// Receives a string found at `address` (terminated, 5 to 127 characters) that
// the pattern matches. FALSE stops the scan.
using SCANSINK = BOOL (*)(void* context, DWORD64 address, const wchar_t* text, size_t length);

// Scans bytes [data, data + bytes) that lie at `address`: at each offset a
// 16-bit string when the value there (only with both bytes inside) is a start
// character, else an 8-bit one when the byte is, collecting continuation
// characters up to kMaxScanChars; strings of kMinScanChars or more that the
// pattern (null or empty: any) matches go to the sink, and the scan goes on
// after them. When `last` is FALSE more bytes follow: a string (or a 16-bit
// value) that runs into the end is not taken, and the offset where it starts
// is returned, so the caller reads on from there. Otherwise returns `bytes`.
size_t ScanStrings(const BYTE* data, size_t bytes, DWORD64 address, BOOL last, const MEMSCANCLASSES& classes,
                   const wchar_t* pattern, SCANSINK sink, void* context);

// ---- regions -----------------------------------------------------------------------------

// The record of one region, pointer-wide in either bitness.
struct MEMREGION {
  DWORD64 base;
  DWORD64 allocationBase;
  DWORD64 size;
  DWORD state, type, protect;
};

// Where the regions and bytes come from. `query` fills the region at an
// address (FALSE when there is none); `read` copies up to `bytes` bytes and
// says how many it got (FALSE: none).
struct MEMSOURCE {
  void* context;
  BOOL (*query)(void* context, DWORD64 address, MEMREGION* region);
  BOOL (*read)(void* context, DWORD64 address, void* buffer, size_t bytes, size_t* got);
  DWORD64 highest;  // the highest user address; nothing above is asked
};
// A source over a process handle (query and memory read rights).
MEMSOURCE ProcessMemSource(HANDLE process);

// The walk stops after this many regions whatever the source says.
constexpr size_t kMaxRegions = 1u << 20;

// Calls `each` for every region from address 0 upwards: it stops when a query
// fails, a region is empty or does not lead past the address asked, or the
// highest address is passed (or `each` says FALSE). The number of regions.
size_t WalkRegions(const MEMSOURCE& source, BOOL (*each)(void* context, const MEMREGION& region), void* context);

BOOL IsCommittedPrivate(const MEMREGION& region);
// Committed private memory the search can read: not guarded, not without access.
BOOL IsSearchable(const MEMREGION& region);
// The bytes of all searchable regions.
DWORD64 SearchableBytes(const MEMSOURCE& source);

// The page's "»" and "«": one page on or back from `current`; an address that
// is not in committed memory goes to the end of its region (on) or a page
// before its base (back). Stays within 0 and the highest address. FALSE (and
// `current` kept) when the region cannot be asked.
BOOL StepPage(const MEMSOURCE& source, DWORD64 current, BOOL forward, DWORD64* next);

// ---- the search ---------------------------------------------------------------------------

constexpr size_t kSearchChunk = 40960;

// What a search reports while it runs and what it asks.
struct SEARCHHOOKS {
  void* context;
  // Before each region and each chunk: FALSE stops the search.
  BOOL (*goOn)(void* context, DWORD64 address);
  // After each chunk read, with the bytes read.
  void (*read)(void* context, DWORD64 address, size_t bytes);
  SCANSINK found;
};
// Walks the regions as WalkRegions does and scans the searchable ones in
// chunks of at most kSearchChunk bytes (a string across a chunk's end is read
// again whole with the next chunk; an unreadable chunk is passed over). The
// number of strings found; *stopped is TRUE when goOn or the sink ended it.
size_t SearchMemory(const MEMSOURCE& source, const MEMSCANCLASSES& classes, const wchar_t* pattern,
                    const SEARCHHOOKS& hooks, BOOL* stopped = nullptr);

}  // namespace larkon
