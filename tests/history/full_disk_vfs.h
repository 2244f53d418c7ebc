/*
 * Wraps the platform's default SQLite VFS so that each opened file is the real file with a thin
 * header in front. The wrapper's sqlite3_file points to the real one, kept in the same allocation
 * right after it, and every io method forwards through that pointer. Only Write consults the
 * process-wide DiskFull flag. Open is the only VFS method replaced; the rest are copied from the
 * default VFS.
 */
#pragma once

#include <sqlite3.h>

#include <atomic>

// A SQLite file layer over the platform's own that answers every write with
// "disk full" while switched on, as a full disk answers: the files are real,
// only the space runs out. Registered once under kFullDiskVfs.
namespace qorvalin::history::testing {

inline constexpr const char* kFullDiskVfs = "qv-full-disk";

// A function-local static in an inline function, so one flag is shared by every includer; atomic,
// so setting it on the test thread and reading it on whatever thread writes is defined.
inline std::atomic<bool>& DiskFull() {
  static std::atomic<bool> full{false};
  return full;
}

namespace full_disk_detail {

// base must come first so the address SQLite passes in is also the File's address.
struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the platform's file, placed right after this struct
};

inline sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

inline int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
inline int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), p, n, o); }
inline int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  // Checked on each call, so switching the flag takes effect on the next write of a file that is
  // already open.
  if (DiskFull()) return SQLITE_FULL;
  return Real(f)->pMethods->xWrite(Real(f), p, n, o);
}
inline int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
inline int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
inline int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
inline int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
inline int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
inline int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
inline int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
inline int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
inline int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
inline int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, p);
}
inline int ShmLock(sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); }
inline void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
inline int ShmUnmap(sqlite3_file* f, int del) { return Real(f)->pMethods->xShmUnmap(Real(f), del); }
inline int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return Real(f)->pMethods->xFetch(Real(f), o, n, p); }
inline int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); }

// Version 3, so SQLite also uses the shared-memory entries WAL needs and the fetch entries; each
// one forwards to the real file.
inline const sqlite3_io_methods kMethods = {3,        Close,   Read,     Write,    Truncate,
                                            Sync,     FileSize, Lock,    Unlock,   CheckReservedLock,
                                            FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock,
                                            ShmBarrier, ShmUnmap, Fetch,  Unfetch};

inline int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* real_vfs = static_cast<sqlite3_vfs*>(vfs->pAppData);
  auto* file = reinterpret_cast<File*>(f);
  // The real file lives in the extra space that szOsFile reserved, right after this struct.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  const int rc = real_vfs->xOpen(real_vfs, name, file->real, flags, out_flags);
  // If the real open left no methods, the wrapper reports none either, and SQLite then does not
  // call xClose on it.
  file->base.pMethods = file->real->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}

}  // namespace full_disk_detail

// Registers the layer (once); safe to call from every test.
inline void RegisterFullDiskVfs() {
  // A static initialised by a lambda runs once per process, so repeated calls register nothing
  // new.
  static const bool registered = [] {
    // A static copy of the default VFS, so the registered struct outlives this call; every field
    // not replaced below behaves as the default's does.
    static sqlite3_vfs vfs = *sqlite3_vfs_find(nullptr);
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    vfs.zName = kFullDiskVfs;
    // Each file allocation holds the wrapper and the real file back to back.
    vfs.szOsFile = static_cast<int>(sizeof(full_disk_detail::File)) + real->szOsFile;
    vfs.pAppData = real;
    vfs.pNext = nullptr;
    vfs.xOpen = full_disk_detail::Open;
    // Registered as non-default, so only connections that name it use it.
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  }();
  (void)registered;
}

}  // namespace qorvalin::history::testing
