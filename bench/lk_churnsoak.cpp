// Churn soak of the main program: its process list, its performance source and
// its real main window (list view and all), run in this process at the 0.1 s
// refresh while thousands of short-lived child processes start and end around
// it. Every few seconds the churn pauses and the list (the live list and the
// list view's rows) must equal a fresh snapshot of the system, process by
// process (PID, creation time, name), the tree must show each child under the
// bench, and the performance source must hold a record of each snapshot process
// and no more; at the start, the
// middle and the end, with no child running, the program's own handles, USER and
// GDI objects, committed private memory and threads are printed, and each must
// stay within the bound printed beside it. Exits 1 when a check did not match, a
// refresh never came, the window ended, or a figure broke its bound.
//
//   lk_churnsoak64.exe [processes [alive [seed]]]   (default 10000 300 1)
//
// The children are lk_shortchild, told how long to live: some end at once, some
// within the first refresh that can see them, others after up to 40 s; half of
// those exit by themselves, half are ended from here (TerminateProcess on the
// handle of their start); the ones still running at the middle and the end are
// terminated. Five
// times the churn fills up to `alive` children at once and lets them go in a
// burst. Wine hands freed process IDs out again quickly, so many children reuse
// the ID of an earlier one (the count is printed).
//
// Needs the test display (the main window is real) and runs for minutes; it
// uses an option key of its own and deletes it at the end.
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "kinetra/perfsource.h"
#include "larkon/shell/mainthreads.h"
#include "larkon/shell/processrules.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/systemdata.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"

namespace {

constexpr DWORD kRefreshMs = 100;       // the program's fastest rate, the one soaked
constexpr double kCheckEveryMs = 4000;  // churn between two checks
constexpr int kWaves = 5;               // fill-ups to the most alive at once
constexpr DWORD kWaitMs = 30000;        // for a refresh or a child's end: longer is a fault
constexpr int kStartTries = 5;          // failed starts of one child before the soak gives up
constexpr int kCheckTries = 5;          // checks whose system moved meanwhile are taken again
constexpr double kCheckQuietMs = 5000;  // a check is over within this: no child ends meanwhile

// ---- the children ----------------------------------------------------------------

// Every child is lk_shortchild, told how long to live. One that is to be ended
// from here is told to live far longer than the soak and is terminated, by its
// own handle, when its time comes; the others exit by themselves.
constexpr DWORD kOutlivesSoakMs = 3600000;

struct KID {
  PROCESS_INFORMATION pi;
  double endAt;        // when it ends by itself or is terminated (bench clock, ms)
  bool terminate;      // ended from here rather than by itself
  bool ending;         // terminated, or due to end by itself: only its end is awaited
  bool held;           // part of a fill-up wave: terminated when the wave lets go
};

// The ways a child goes, drawn for each start.
struct LIFE {
  bool atOnce;
  double lifeMs;
  bool terminate;
};

class Churn {
 public:
  Churn(int total, int most, unsigned seed) : total_(total), most_(most), rng_(seed) {
    job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // Children never outlive the bench, even when it is stopped or fails.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_ && !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(job_);
      job_ = nullptr;
    }
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    dir.resize(dir.rfind(L'\\') + 1);
    // The build's naming rule (cmake/Larkon.cmake): lk_shortchild.exe and lk_shortchild64.exe.
    child_ = dir + (sizeof(void*) == 8 ? L"lk_shortchild64.exe" : L"lk_shortchild.exe");
  }
  ~Churn() {
    EndAll();
    if (job_) CloseHandle(job_);
  }
  Churn(const Churn&) = delete;
  Churn& operator=(const Churn&) = delete;

  const std::wstring& ChildPath() const { return child_; }
  int Started() const { return started_; }
  int Alive() const { return int(kids_.size()); }
  bool Done() const { return started_ >= total_; }

  // Churns until `until` (bench clock) or until `stopAt` children have started;
  // false when children could not be started several times in a row. Wine now
  // and then fails a single start (the new process dies in its start-up, 1359):
  // that start is printed, counted and made again.
  bool Run(double until, int stopAt) {
    while (NowMs() < until && started_ < stopAt) {
      EndWaveWhenFull();
      EndDue(NowMs());
      Reap();
      if (int(kids_.size()) < most_) {
        if (StartOne()) {
          failedInRow_ = 0;
        } else {
          ++startFailures;
          std::printf("child %d could not be started (%lu): started again\n", started_ + 1, lastStartError_);
          std::fflush(stdout);
          if (++failedInRow_ >= kStartTries) return false;
        }
      } else {
        Sleep(1);  // full: the next end makes room
      }
    }
    return true;
  }

  // Holds the churn still for a check of about `quietMs`: no child starts, and
  // every child whose end falls before the check is over has ended (those to be
  // terminated are terminated now) and is reaped. A child exits by itself no
  // earlier than its end time (its life starts after its start here), so the
  // ones left run on through the check. False when one did not end in time.
  bool Settle(double quietMs) {
    const double until = NowMs() + quietMs;
    bool ok = true;
    for (KID& k : kids_) {
      if (k.ending || k.endAt > until) continue;
      if (k.terminate) End(k);
      else k.ending = true;
    }
    for (KID& k : kids_)
      if (k.ending) ok = WaitForSingleObject(k.pi.hProcess, kWaitMs) == WAIT_OBJECT_0 && ok;
    Reap();
    return ok;
  }

  // What the churn knows of a PID, for a check that did not match: empty when it
  // is no running child of this bench.
  std::string Describe(DWORD pid) const {
    std::string s;
    char buf[160];
    for (const KID& k : kids_) {
      if (k.pi.dwProcessId != pid) continue;
      const bool gone = WaitForSingleObject(k.pi.hProcess, 0) == WAIT_OBJECT_0;
      std::snprintf(buf, sizeof buf, " [child %lu: %s, %s, due %.0f ms from now]", pid, gone ? "ended" : "running",
                    k.held ? "held by a wave" : k.terminate ? "to be terminated" : "ends by itself",
                    k.held ? 0.0 : k.endAt - NowMs());
      s += buf;
    }
    return s;
  }

  // Ends every child: terminates what still runs and waits for all.
  bool EndAll() {
    for (KID& k : kids_)
      if (!k.ending) {
        TerminateProcess(k.pi.hProcess, 0);
        k.ending = true;
        ++terminatedAtQuietPoints;
      }
    bool ok = true;
    for (KID& k : kids_) ok = WaitForSingleObject(k.pi.hProcess, kWaitMs) == WAIT_OBJECT_0 && ok;
    Reap();
    return ok && kids_.empty();
  }

  // Figures of the churn so far.
  int peakAlive = 0;
  int reusedPids = 0;      // starts whose PID an earlier child had
  int endedAtOnce = 0;     // children that end as they start
  int endedWithinRefresh = 0;  // meant to live less than one refresh
  int terminated = 0;      // terminated at their time
  int endedThemselves = 0; // exited by themselves (the ones that end at once included)
  int terminatedAtQuietPoints = 0;  // still running at the middle or the end
  int endedEarly = 0;      // a child to be terminated that ended before: a child that failed
  int startFailures = 0;   // starts the system failed (each made again)

 private:
  using Clock = double;
  static Clock NowMs() { return bench::NowMs(); }

  LIFE Draw() {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    LIFE life = {};
    life.terminate = u(rng_) < 0.5;
    const double kind = u(rng_);
    if (kind < 0.15) {
      life.atOnce = true;
      life.terminate = false;
    } else if (kind < 0.35) {
      life.lifeMs = 1 + u(rng_) * (kRefreshMs - 1);  // gone within the first refresh that sees it
    } else if (kind < 0.75) {
      life.lifeMs = 100 + u(rng_) * 2900;
    } else {
      life.lifeMs = 3000 + u(rng_) * 37000;
    }
    return life;
  }

  // Each fifth of the run has a wave halfway through it: its starts are all held
  // until `most_` children are alive, and the wave then lets them all go within
  // five seconds.
  bool InWave() {
    const int every = std::max(1, total_ / kWaves);
    if (!waveOn_ && nextWave_ < kWaves && started_ >= nextWave_ * every + every / 2) waveOn_ = true;
    return waveOn_;
  }
  void EndWaveWhenFull() {
    if (!waveOn_ || int(kids_.size()) < most_) return;
    std::uniform_real_distribution<double> u(0.0, 5000.0);
    for (KID& k : kids_)
      if (k.held) {
        k.held = false;
        k.endAt = NowMs() + u(rng_);
      }
    waveOn_ = false;
    ++nextWave_;
  }

  bool StartOne() {
    LIFE life = Draw();
    const bool held = InWave();
    if (held) {
      life.atOnce = false;
      life.terminate = true;  // its end is set when the wave lets go
    }
    const DWORD ms = life.atOnce ? 0 : life.terminate ? kOutlivesSoakMs : DWORD(life.lifeMs);
    std::wstring cmd = L"\"" + child_ + L"\" " + std::to_wstring(ms);
    KID k = {};
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    // Suspended until it is in the job, so that none can escape it.
    if (!CreateProcessW(child_.c_str(), &cmd[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED | DETACHED_PROCESS,
                        nullptr, nullptr, &si, &k.pi)) {
      lastStartError_ = GetLastError();
      return false;
    }
    if (job_) AssignProcessToJobObject(job_, k.pi.hProcess);
    ResumeThread(k.pi.hThread);
    ++started_;
    if (!seenPids_.insert(k.pi.dwProcessId).second) ++reusedPids;
    k.terminate = life.terminate;
    k.held = held;
    k.endAt = held ? 1e300 : NowMs() + (life.atOnce ? 0 : life.lifeMs);
    if (life.atOnce) {
      ++endedAtOnce;
      k.ending = true;
    } else if (!held && life.lifeMs < kRefreshMs) {
      ++endedWithinRefresh;
    }
    if (!k.terminate) ++endedThemselves;
    kids_.push_back(k);
    peakAlive = std::max(peakAlive, int(kids_.size()));
    return true;
  }

  void End(KID& k) {
    if (k.ending) return;
    k.ending = true;
    TerminateProcess(k.pi.hProcess, 0);
    ++terminated;
  }

  void EndDue(Clock now) {
    for (KID& k : kids_)
      if (!k.ending && k.endAt <= now) {
        if (k.terminate) End(k);
        else k.ending = true;
      }
  }

  // Closes what is left of every child that has ended. The handles are asked in
  // groups (one server request for up to 64), not one by one: a wait for any of
  // them names the first that ended, and the next wait starts after it.
  void Reap() {
    std::vector<HANDLE> handles;
    for (const KID& k : kids_) handles.push_back(k.pi.hProcess);
    size_t from = 0;
    while (from < handles.size()) {
      const DWORD n = DWORD(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - from));
      const DWORD r = WaitForMultipleObjects(n, &handles[from], FALSE, 0);
      if (r < WAIT_OBJECT_0 + n) {
        Close(kids_[from + (r - WAIT_OBJECT_0)]);
        from += r - WAIT_OBJECT_0 + 1;
      } else {
        from += n;
      }
    }
    size_t kept = 0;
    for (size_t i = 0; i < kids_.size(); ++i)
      if (kids_[i].pi.hThread) kids_[kept++] = kids_[i];
    kids_.resize(kept);
  }

  void Close(KID& k) {
    if (!k.ending && k.terminate) ++endedEarly;  // gone before it was terminated: it failed
    CloseHandle(k.pi.hProcess);
    CloseHandle(k.pi.hThread);
    k.pi.hThread = nullptr;
  }

  int total_, most_;
  std::mt19937 rng_;
  HANDLE job_ = nullptr;
  std::wstring child_;
  std::vector<KID> kids_;
  std::set<DWORD> seenPids_;
  int started_ = 0;
  int nextWave_ = 0;
  bool waveOn_ = false;
  int failedInRow_ = 0;
  DWORD lastStartError_ = 0;
};

// ---- the program's own figures -----------------------------------------------------

// The system's handle table (class 64), one entry per open handle of every
// process: Wine reports no handle count of a process, so its entries are counted.
struct HANDLE_ENTRY_EX {
  PVOID object;
  ULONG_PTR pid;
  ULONG_PTR handle;
  ULONG access;
  USHORT creatorBackTrace;
  USHORT typeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct HANDLE_TABLE_EX {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HANDLE_ENTRY_EX entries[1];
};
constexpr ULONG kSystemExtendedHandleInformation = 64;

DWORD OwnHandles() {
  using Query = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return 0;
  std::vector<BYTE> buf(1 << 20);
  for (;;) {
    ULONG got = 0;
    if (query(kSystemExtendedHandleInformation, buf.data(), ULONG(buf.size()), &got) == 0) break;
    if (buf.size() > (256u << 20)) return 0;
    buf.resize(std::max<size_t>(buf.size() * 2, got + 65536));
  }
  const auto* table = reinterpret_cast<const HANDLE_TABLE_EX*>(buf.data());
  const ULONG_PTR self = GetCurrentProcessId();
  DWORD n = 0;
  for (ULONG_PTR i = 0; i < table->count; ++i) n += table->entries[i].pid == self;
  return n;
}

DWORD OwnThreads() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 t = {};
  t.dwSize = sizeof t;
  DWORD n = 0;
  for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
    n += t.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snap);
  return n;
}

// USER and GDI objects. The system's own counts (GetGuiResources) are 0 under
// Wine, so there the objects are found one by one:
//  - GDI: Wine keeps a GDI handle table per process and takes a handle with an
//    upper word of 0 for the live object at that index, whatever its reuse
//    count; GetObjectType over every index finds each live object (the stock
//    objects included, a constant share).
//  - USER: the windows of this process, by enumeration (top-level, message-only
//    and all their descendants); menus and icons/cursors the same way as GDI
//    objects, over the USER handle indexes (Wine answers for this process's own
//    objects without asking its server).
// CheckObjectCounts shows at start that each kind is seen.
struct GUI_COUNTS {
  DWORD user;
  DWORD gdi;
  DWORD windows, menus, icons;
  bool fromSystem;
};

BOOL CALLBACK CountChild(HWND, LPARAM n) {
  ++*reinterpret_cast<DWORD*>(n);
  return TRUE;
}
BOOL CALLBACK CountTopLevel(HWND w, LPARAM n) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != GetCurrentProcessId()) return TRUE;
  ++*reinterpret_cast<DWORD*>(n);
  EnumChildWindows(w, CountChild, n);
  return TRUE;
}

DWORD OwnWindows() {
  DWORD n = 0;
  EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&n));
  for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w;
       w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr))
    CountTopLevel(w, reinterpret_cast<LPARAM>(&n));
  return n;
}

GUI_COUNTS CountGuiObjects() {
  GUI_COUNTS c = {};
  c.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  c.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (c.user && c.gdi) {
    c.fromSystem = true;
    return c;
  }
  for (ULONG_PTR i = 1; i < 0x10000; ++i) c.gdi += GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0;
  c.windows = OwnWindows();
  static HDC dc = CreateCompatibleDC(nullptr);  // the icon probe draws here; one DC for the run
  for (ULONG_PTR h = 0x20; h < 0xFFF0; h += 2) {
    if (IsMenu(reinterpret_cast<HMENU>(h)))
      ++c.menus;
    else if (dc && DrawIconEx(dc, 0, 0, reinterpret_cast<HICON>(h), 1, 1, 0, nullptr, DI_NORMAL))
      ++c.icons;
  }
  c.user = c.windows + c.menus + c.icons;
  return c;
}

// Each kind of object, made and destroyed once, must move its count by one:
// otherwise the figures below say nothing. Run before the window opens (nothing
// else makes objects meanwhile), and once beforehand for what the system loads
// on first use and keeps (the window class's cursor, say).
struct PROBE_OBJECTS {
  HBRUSH brush;
  HMENU menu;
  HWND window;
  HICON icon;
  void Make() {
    static const BYTE andBits[32] = {}, xorBits[32] = {};
    brush = CreateSolidBrush(RGB(1, 2, 3));
    menu = CreateMenu();
    window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    icon = CreateIcon(nullptr, 16, 16, 1, 1, andBits, xorBits);
  }
  void Destroy() {
    DeleteObject(brush);
    DestroyMenu(menu);
    DestroyWindow(window);
    DestroyIcon(icon);
  }
};

bool CheckObjectCounts() {
  PROBE_OBJECTS probe;
  probe.Make();
  probe.Destroy();
  if (CountGuiObjects().fromSystem) return true;
  bool ok = true;
  auto see = [&](const char* what, auto make, auto destroy, auto count, DWORD least) {
    const GUI_COUNTS a = CountGuiObjects();
    auto h = make();
    const GUI_COUNTS b = CountGuiObjects();
    destroy(h);
    const GUI_COUNTS c = CountGuiObjects();
    const DWORD before = count(a), made = count(b), after = count(c);
    const bool seen = made >= before + least && after == before;
    std::printf("object_count_probe.%s: %lu, %lu with one more, %lu after it: %s\n", what, before, made, after,
                seen ? "seen" : "NOT SEEN");
    ok = ok && seen;
  };
  see("gdi", [] { return CreateSolidBrush(RGB(1, 2, 3)); }, [](HBRUSH h) { DeleteObject(h); },
      [](const GUI_COUNTS& g) { return g.gdi; }, 1);
  see("menus", [] { return CreateMenu(); }, [](HMENU h) { DestroyMenu(h); },
      [](const GUI_COUNTS& g) { return g.menus; }, 1);
  see("icons", [] { static const BYTE bits[32] = {}; return CreateIcon(nullptr, 16, 16, 1, 1, bits, bits); },
      [](HICON h) { DestroyIcon(h); }, [](const GUI_COUNTS& g) { return g.icons; }, 1);
  // A thread's first window brings the thread's input-method window with it.
  see("windows",
      [] { return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr); },
      [](HWND h) { DestroyWindow(h); }, [](const GUI_COUNTS& g) { return g.windows; }, 1);
  return ok;
}

struct FIGURES {
  DWORD handles;
  GUI_COUNTS gui;
  ULONGLONG privateBytes;
  DWORD threads;
};

FIGURES Measure() {
  FIGURES f = {};
  f.handles = OwnHandles();
  f.gui = CountGuiObjects();
  f.privateBytes = bench::CommittedPrivate();
  f.threads = OwnThreads();
  return f;
}

// The smaller of each figure: objects that a refresh or a paint holds only for
// a moment are no part of what stays.
FIGURES Lower(const FIGURES& a, const FIGURES& b) {
  FIGURES f = a;
  f.handles = std::min(a.handles, b.handles);
  if (b.gui.user + b.gui.gdi < a.gui.user + a.gui.gdi) f.gui = b.gui;
  f.privateBytes = std::min(a.privateBytes, b.privateBytes);
  f.threads = std::min(a.threads, b.threads);
  return f;
}

void PrintFigures(const char* when, const FIGURES& f) {
  std::printf("%s.handles: %lu\n", when, f.handles);
  std::printf("%s.user_objects: %lu\n", when, f.gui.user);
  if (!f.gui.fromSystem)
    std::printf("%s.user_objects_windows_menus_icons: %lu %lu %lu\n", when, f.gui.windows, f.gui.menus, f.gui.icons);
  std::printf("%s.gdi_objects: %lu\n", when, f.gui.gdi);
  std::printf("%s.private_bytes: %llu\n", when, f.privateBytes);
  std::printf("%s.threads: %lu\n", when, f.threads);
  std::fflush(stdout);
}

// How far each figure may rise above its value at the start. Start and later
// points are all quiet (no child running): the list and the source then hold
// the same processes, so only what a pass allocates once and keeps (arrays
// grown for the most processes at once, the snapshot buffers, the heap's own
// reserve) may stay. The second half of the churn repeats the first, so from
// the middle to the end even less may.
struct BOUND {
  const char* name;
  long long fromStart;
  long long fromMiddle;
};
constexpr BOUND kBounds[] = {
    {"handles", 16, 8},
    {"user_objects", 0, 0},
    {"gdi_objects", 4, 0},
    {"private_bytes", 16ll << 20, 2ll << 20},
    {"threads", 2, 0},
};

long long FigureOf(const FIGURES& f, int which) {
  switch (which) {
    case 0: return f.handles;
    case 1: return f.gui.user;
    case 2: return f.gui.gdi;
    case 3: return (long long)f.privateBytes;
    default: return f.threads;
  }
}

// One process as the check compares it.
struct PROC {
  DWORD pid;
  ULONGLONG created;  // UTC, 100 ns
  std::wstring name;
  DWORD parent = 0;  // the snapshot's parent PID (not compared)
  int indent = 0;    // a row's indent in the tree (not compared)
  bool operator<(const PROC& o) const {
    return pid != o.pid ? pid < o.pid : created != o.created ? created < o.created : name < o.name;
  }
  bool operator==(const PROC& o) const { return pid == o.pid && created == o.created && name == o.name; }
};

// ---- the main program in this process ------------------------------------------------

HANDLE g_refreshed;  // set on the window's thread at the end of each refresh of its views

DWORD WINAPI MainThread(LPVOID) { return larkon::RunMainWindow(SW_SHOWNORMAL); }

// The module that holds the main program's resources (its dialogs and texts),
// loaded as data: the main program's library where the build makes one, else
// the program file. Names by the build's naming rule (cmake/Larkon.cmake).
HMODULE LoadProgramResources() {
  wchar_t self[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self);
  dir.resize(dir.rfind(L'\\') + 1);
  const wchar_t* const names[] = {sizeof(void*) == 8 ? L"larkonmain64.dll" : L"larkonmain.dll",
                                  sizeof(void*) == 8 ? L"larkon64.exe" : L"Larkon.exe"};
  for (const wchar_t* name : names) {
    HMODULE module = LoadLibraryExW((dir + name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module && FindResourceW(module, MAKEINTRESOURCEW(IDD_MAIN), RT_DIALOG)) return module;
    if (module) FreeLibrary(module);
  }
  return nullptr;
}

class Program {
 public:
  ~Program() { Close(); }

  bool Open() {
    module_ = LoadProgramResources();
    if (!module_) return false;
    quarl::SetStoredInstance(module_);
    code_ = sizeof(void*) == 8 ? L"lk_churnsoak64" : L"lk_churnsoak32";
    quarl::SetAppCode(code_.c_str());
    key_ = L"Software\\Quenby Software\\" + code_;
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    if (!regOptions.Init(HKEY_CURRENT_USER, key_.c_str())) return false;
    larkon::g_langModule.Init(module_, L"Larkspan", code_.c_str(), 1033);
    quarl::SetCurrentLangID(1033);
    regOptions.SetOptionDWORD(L"UpdateInterval", kRefreshMs);
    // The tree order, the program's default: every pass places each process
    // under its parent, the one order that depends on telling reused PIDs apart.
    regOptions.SetOptionDWORD(L"TaskListSortMode", larkon::kSortTree);

    g_refreshed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    env_ = larkon::RealMainWindowEnv();
    env_.refreshed = [] { SetEvent(g_refreshed); };
    larkon::InitProcessList();
    if (!larkon::SetUpSystemGraphs(&larkon::g_sysPerf, &larkon::g_cpuGraph, &larkon::g_memGraph)) return false;
    larkon::g_perfSource = kinetra::GetGlobalLoadGaugeSourcePtr();
    larkon::SetMainWindowEnv(&env_);
    thread_ = CreateThread(nullptr, 0, MainThread, nullptr, 0, nullptr);
    if (!thread_ || WaitForSingleObject(g_refreshed, kWaitMs) != WAIT_OBJECT_0) return false;
    dlg_ = larkon::g_mainWindow.window;
    list_ = GetDlgItem(dlg_, IDC_PROCESS_LIST);
    return IsWindow(dlg_) && list_ && larkon::g_mainWindow.refreshInterval == kRefreshMs &&
           larkon::g_processList.GetUpdateInterval() == kRefreshMs &&
           larkon::g_perfSource->GetUpdateInterval() == kRefreshMs;
  }

  void Close() {
    if (thread_) {
      if (IsWindow(dlg_)) PostMessageW(dlg_, WM_COMMAND, IDM_CLOSE, 0);
      WaitForSingleObject(thread_, kWaitMs);
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    larkon::SetMainWindowEnv(nullptr);
    if (!key_.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    key_.clear();
  }

  bool Running() const { return thread_ && WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT && IsWindow(dlg_); }

  // The first refresh that begins after now, complete: the one under way may
  // have read the system before the change.
  bool TwoRefreshes() {
    ResetEvent(g_refreshed);
    return WaitForSingleObject(g_refreshed, kWaitMs) == WAIT_OBJECT_0 &&
           WaitForSingleObject(g_refreshed, kWaitMs) == WAIT_OBJECT_0;
  }

  // Waits for the end of the next refresh and has its paint done.
  bool AfterRefresh() {
    ResetEvent(g_refreshed);
    if (WaitForSingleObject(g_refreshed, kWaitMs) != WAIT_OBJECT_0) return false;
    RedrawWindow(dlg_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return true;
  }

  // The live list, read while no pass runs; false when unreadable.
  bool ListProcesses(std::vector<PROC>* procs) {
    TL_PROCESSLIST& list = larkon::g_processList;
    list.HoldPasses();
    int n = 0;
    bool ok = list.TryGetItemCount(&n);
    for (int i = 0; ok && i < n; ++i) {
      const wchar_t* name = list.GetItemImageName(i);
      procs->push_back({list.GetItemPID(i), list.GetItemCreateTime(i), name ? name : L"(none)"});
    }
    list.ReleasePasses();
    std::sort(procs->begin(), procs->end());
    return ok;
  }

  // The list view's rows: the process of each (its item data) and the name it
  // shows. Rows know no creation time: theirs is taken from the snapshot, so only
  // the PIDs and names can differ. Asked of the window's thread.
  std::vector<PROC> Rows(const std::vector<PROC>& snapshot) {
    std::vector<PROC> rows;
    const int n = int(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t text[260] = L"";
      LVITEMW item = {};
      item.mask = LVIF_PARAM | LVIF_TEXT | LVIF_INDENT;
      item.iItem = i;
      item.pszText = text;
      item.cchTextMax = 260;
      SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      PROC row = {DWORD(item.lParam), 0, text};
      row.indent = item.iIndent;
      for (const PROC& p : snapshot)
        if (p.pid == row.pid) row.created = p.created, row.parent = p.parent;
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  HMODULE module_ = nullptr;
  std::wstring code_, key_;
  larkon::MAINWINDOW_ENV env_ = {};
  HANDLE thread_ = nullptr;
  HWND dlg_ = nullptr, list_ = nullptr;
};

// A fresh snapshot of the system's processes, by another way than the list's:
// the tool-help snapshot for the PIDs and names, each process asked for its
// creation time (0 when it cannot be opened). Idle process left out.
std::vector<PROC> SnapshotProcesses() {
  std::vector<PROC> procs;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return procs;
  PROCESSENTRY32W p = {};
  p.dwSize = sizeof p;
  for (BOOL more = Process32FirstW(snap, &p); more; more = Process32NextW(snap, &p)) {
    if (p.th32ProcessID == 0) continue;
    PROC proc = {p.th32ProcessID, 0, p.szExeFile};
    proc.parent = p.th32ParentProcessID;
    if (HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p.th32ProcessID)) {
      FILETIME created, exited, kernel, user;
      if (GetProcessTimes(h, &created, &exited, &kernel, &user))
        proc.created = (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
      CloseHandle(h);
    }
    procs.push_back(proc);
  }
  CloseHandle(snap);
  std::sort(procs.begin(), procs.end());
  return procs;
}

// What `got` has that `want` lacks (+) and the other way round (-), as PID,
// creation time and name.
std::string Difference(const std::vector<PROC>& got, const std::vector<PROC>& want) {
  std::vector<PROC> extra, missing;
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::string s;
  char buf[400];
  auto add = [&](char sign, const PROC& p) {
    std::snprintf(buf, sizeof buf, " %c%lu@%llu:%ls", sign, p.pid, p.created, p.name.c_str());
    s += buf;
  };
  for (const PROC& p : extra) add('+', p);
  for (const PROC& p : missing) add('-', p);
  return s;
}

// What the performance source (the one the list's passes feed and read) holds:
// its process count and the snapshot's processes it has no record of (a record
// of a live process has at least one thread). A record of the idle process, on
// a system that lists one, is not counted: the snapshot leaves it out.
struct SOURCE_VIEW {
  size_t count;
  std::vector<DWORD> unknown;
};

SOURCE_VIEW AskSource(const std::vector<PROC>& snapshot) {
  kinetra::KN_LOADGAUGESOURCE* source = larkon::g_perfSource;
  SOURCE_VIEW view = {};
  view.count = source->GetSystemProcessCount();
  if (view.count && source->GetProcessThreadCount(0) != 0) --view.count;
  for (const PROC& p : snapshot)
    if (source->GetProcessThreadCount(p.pid) == 0) view.unknown.push_back(p.pid);
  return view;
}

// The rows of this bench's children that the tree does not show one level below
// the bench's own row (all of them when the bench has no row).
std::vector<DWORD> MisplacedChildren(const std::vector<PROC>& rows) {
  const DWORD self = GetCurrentProcessId();
  int selfIndent = -2;
  for (const PROC& r : rows)
    if (r.pid == self) selfIndent = r.indent;
  std::vector<DWORD> misplaced;
  for (const PROC& r : rows)
    if (r.parent == self && r.indent != selfIndent + 1) misplaced.push_back(r.pid);
  return misplaced;
}

struct TALLY {
  int checks = 0, mismatches = 0, faults = 0;
  // PIDs that a check found in the list for another process than at an earlier
  // check (same PID, other creation time): reuses the list has told apart.
  int reusesAcrossChecks = 0;
  int retries = 0;  // tries made void by a process of the system that came or went
  std::map<DWORD, ULONGLONG> createdAt;  // each PID's creation time at its last check
};

// One check at a pause: the list and the rows after two refreshes against a
// snapshot. A system that changed during the check (a snapshot before and after
// differ: some other process of the prefix came or went) is checked again.
void Check(Program& program, Churn& churn, TALLY& tally, const char* label) {
  ++tally.checks;
  for (int attempt = 1;; ++attempt) {
    // Again at each try: a try that found the system moving took long enough
    // for more children to come due.
    if (!churn.Settle(kCheckQuietMs)) {
      std::printf("check %d (%s): a child did not end within %lu ms\n", tally.checks, label, kWaitMs);
      ++tally.faults;
    }
    const std::vector<PROC> first = SnapshotProcesses();
    if (!program.TwoRefreshes()) {
      std::printf("check %d (%s): no refresh within %lu ms\n", tally.checks, label, kWaitMs);
      ++tally.faults;
      return;
    }
    const std::vector<PROC> before = SnapshotProcesses();
    std::vector<PROC> list;
    const bool readable = program.ListProcesses(&list);
    const std::vector<PROC> rows = program.Rows(before);
    const SOURCE_VIEW source = AskSource(before);
    const std::vector<PROC> after = SnapshotProcesses();
    // The list is as the system was at its last refresh, before `before`: a
    // process that came or went since the first snapshot makes the try void.
    const bool moved = first != before || before != after;
    if (moved && attempt < kCheckTries) {
      ++tally.retries;
      continue;
    }
    for (const PROC& p : list) {
      auto seen = tally.createdAt.find(p.pid);
      if (seen != tally.createdAt.end() && seen->second != p.created) ++tally.reusesAcrossChecks;
      tally.createdAt[p.pid] = p.created;
    }
    const bool sourceMatch = source.count == before.size() && source.unknown.empty();
    const std::vector<DWORD> misplaced = MisplacedChildren(rows);
    const bool match = readable && list == before && rows == before && sourceMatch && misplaced.empty();
    std::printf("check %d (%s): started %d alive %d snapshot %zu list %zu rows %zu source %zu: %s", tally.checks,
                label, churn.Started(), churn.Alive(), before.size(), list.size(), rows.size(), source.count,
                match ? "match" : "MISMATCH");
    if (!match) {
      ++tally.mismatches;
      if (!readable) std::printf(" (list unreadable)");
      if (list != before) std::printf(" list:%s", Difference(list, before).c_str());
      if (rows != before) std::printf(" rows:%s", Difference(rows, before).c_str());
      for (DWORD pid : source.unknown) std::printf(" source lacks %lu", pid);
      for (DWORD pid : misplaced) std::printf(" %lu not under this bench", pid);
      if (moved) std::printf(" (system moved during the check)");
      std::vector<PROC> odd;
      std::set_symmetric_difference(list.begin(), list.end(), before.begin(), before.end(), std::back_inserter(odd));
      std::set_symmetric_difference(rows.begin(), rows.end(), before.begin(), before.end(), std::back_inserter(odd));
      std::set<DWORD> told;
      for (const PROC& p : odd)
        if (told.insert(p.pid).second) std::printf("%s", churn.Describe(p.pid).c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
    return;
  }
}

// A quiet point: every child ended, the list checked, the figures taken. The
// window keeps refreshing meanwhile: each figure is the least of a few samples,
// each taken right after a refresh and the paint it caused.
constexpr int kSamples = 5;

FIGURES QuietPoint(Program& program, Churn& churn, TALLY& tally, const char* label) {
  if (!churn.EndAll()) {
    std::printf("%s: a child did not end within %lu ms\n", label, kWaitMs);
    ++tally.faults;
  }
  Check(program, churn, tally, label);
  FIGURES f = {};
  for (int i = 0; i < kSamples; ++i) {
    if (!program.AfterRefresh()) ++tally.faults;
    const FIGURES sample = Measure();
    f = i ? Lower(f, sample) : sample;
  }
  PrintFigures(label, f);
  return f;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int total = argc > 1 ? _wtoi(argv[1]) : 10000;
  const int most = argc > 2 ? _wtoi(argv[2]) : 300;
  const unsigned seed = argc > 3 ? unsigned(_wtoi(argv[3])) : 1u;
  if (total < 2 || most < 1) {
    std::printf("usage: lk_churnsoak [processes [alive [seed]]]\n");
    return 2;
  }
  std::printf("bitness: %d\nprocesses: %d\nalive_at_most: %d\nseed: %u\nrefresh_ms: %lu\n", int(sizeof(void*) * 8),
              total, most, seed, kRefreshMs);
  const bool countsSeen = CheckObjectCounts();
  std::printf("object_counts_seen: %s\n", countsSeen ? "yes" : "NO");

  Program program;
  if (!program.Open()) {
    std::printf("error: the main window did not open at the %lu ms refresh\n", kRefreshMs);
    return 1;
  }
  Churn churn(total, most, seed);
  TALLY tally;
  const double t0 = bench::NowMs();
  const FIGURES start = QuietPoint(program, churn, tally, "start");
  FIGURES middle = start;
  bool haveMiddle = false;
  bool spawnFailed = false;
  while (!churn.Done() && program.Running()) {
    const int stopAt = haveMiddle ? total : total / 2;
    if (!churn.Run(bench::NowMs() + kCheckEveryMs, stopAt)) {
      std::printf("error: child %d could not be started %d times in a row\n", churn.Started() + 1, kStartTries);
      spawnFailed = true;
      break;
    }
    if (!haveMiddle && churn.Started() >= total / 2) {
      middle = QuietPoint(program, churn, tally, "middle");
      haveMiddle = true;
    } else {
      Check(program, churn, tally, "churn");
    }
  }
  const bool running = program.Running();
  const FIGURES end = running ? QuietPoint(program, churn, tally, "end") : Measure();
  const double seconds = (bench::NowMs() - t0) / 1000.0;

  std::printf("started: %d\npeak_alive: %d\npids_reused: %d\nended_at_once: %d\nlived_less_than_a_refresh: %d\n"
              "ended_themselves: %d\nterminated: %d\nterminated_at_quiet_points: %d\nended_early: %d\nstart_failures: %d\n"
              "seconds: %.0f\nchecks: %d\nmismatches: %d\nfaults: %d\n",
              churn.Started(), churn.peakAlive, churn.reusedPids, churn.endedAtOnce, churn.endedWithinRefresh,
              churn.endedThemselves, churn.terminated, churn.terminatedAtQuietPoints, churn.endedEarly, churn.startFailures, seconds,
              tally.checks, tally.mismatches, tally.faults);
  std::printf("pids_reused_across_checks: %d\ncheck_tries_voided: %d\n", tally.reusesAcrossChecks, tally.retries);
  bool within = true;
  for (int i = 0; i < int(sizeof kBounds / sizeof kBounds[0]); ++i) {
    const BOUND& b = kBounds[i];
    const long long s = FigureOf(start, i), m = FigureOf(middle, i), e = FigureOf(end, i);
    const bool ok = std::max(m, e) - s <= b.fromStart && e - m <= b.fromMiddle;
    within = within && ok;
    std::printf("bound.%s: start %lld middle %lld end %lld; rise at most %lld from the start, %lld from the middle: %s\n",
                b.name, s, m, e, b.fromStart, b.fromMiddle, ok ? "held" : "BROKEN");
  }
  const bool pass = running && !spawnFailed && countsSeen && tally.mismatches == 0 && tally.faults == 0 && within &&
                    churn.Started() == total && churn.endedEarly == 0;
  if (!running) std::printf("error: the main window ended during the soak\n");
  std::printf("result: %s\n", pass ? "pass" : "FAIL");
  std::fflush(stdout);
  program.Close();
  return pass ? 0 : 1;
}
