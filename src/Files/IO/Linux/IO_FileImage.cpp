#include "Files/IO/Linux/IO_FileImage.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A process maps its archive, rarely anything else.
constexpr int kSlots = 8;
// The lease's own signal; F_SETSIG makes it carry the descriptor.
constexpr int kLeaseSignal = SIGIO;

enum SlotState : int {
  kFree,
  kClaimed,     // being set up by FileImage_Map
  kMapped,      // backed by the file under a lease
  kPrivatising, // the lease handler copies it
  kPrivate,     // an anonymous copy; the file is let go
  kClosing,     // being unmapped
};

// Read by the signal handlers, so only lock-free atomics.
struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<uint8_t *> base{nullptr};
  std::atomic<size_t> span{0}; // whole pages
  std::atomic<int> fd{-1};
  std::atomic<bool> broken{false}; // the lease broke before the mapping was in place
};

Slot g_slots[kSlots];
std::atomic<bool> g_lostPages{false};
size_t g_pageSize = 4096;
struct sigaction g_previousLease, g_previousBus;
std::once_flag g_installed;
bool g_handlersReady = false;

size_t PageSpan(size_t length) { return (length + g_pageSize - 1) & ~(g_pageSize - 1); }

void ReleaseLease(Slot &s) {
  const int fd = s.fd.load();
  if (fd >= 0) fcntl(fd, F_SETLEASE, F_UNLCK);
}

// Replaces the file pages under the image with an anonymous copy at the same
// address, so every pointer into the image stays good. Runs in the lease
// handler: only system calls and memcpy.
void MakePrivate(Slot &s) {
  uint8_t *base = s.base.load();
  const size_t span = s.span.load();
  void *copy = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy != MAP_FAILED) {
    std::memcpy(copy, base, span);
    if (mremap(copy, span, span, MREMAP_MAYMOVE | MREMAP_FIXED, base) == MAP_FAILED) munmap(copy, span);
  }
  ReleaseLease(s);
  const int fd = s.fd.exchange(-1);
  if (fd >= 0) close(fd);
}

void Chain(const struct sigaction &previous, int signal, siginfo_t *info, void *context) {
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
    previous.sa_sigaction(signal, info, context);
  else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
    previous.sa_handler(signal);
}

void OnLeaseBreak(int signal, siginfo_t *info, void *context) {
  const int saved = errno;
  bool ours = false;
  // Standard signals do not queue: every lease being broken is served, not
  // only the one this signal names.
  for (Slot &s : g_slots) {
    const int fd = s.fd.load();
    if (fd < 0) continue;
    if (info != nullptr && info->si_fd == fd) ours = true;
    int state = s.state.load();
    if (state == kClaimed) {
      if (fcntl(fd, F_GETLEASE) == F_UNLCK || (info != nullptr && info->si_fd == fd)) {
        s.broken = true;
        ReleaseLease(s);
        ours = true;
      }
    } else if (state == kMapped && fcntl(fd, F_GETLEASE) != F_RDLCK) {
      if (s.state.compare_exchange_strong(state, kPrivatising)) {
        MakePrivate(s);
        s.state = kPrivate;
        ours = true;
      }
    }
  }
  if (!ours) Chain(g_previousLease, signal, info, context);
  errno = saved;
}

// A page of the file that is gone: a zero page in its place, and the access
// is made again.
void OnBusError(int signal, siginfo_t *info, void *context) {
  const auto at = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
  for (Slot &s : g_slots) {
    const int state = s.state.load();
    if (state == kFree || state == kPrivate) continue;
    const auto base = reinterpret_cast<uintptr_t>(s.base.load());
    if (base == 0 || at < base || at - base >= s.span.load()) continue;
    void *page = reinterpret_cast<void *>(at & ~(g_pageSize - 1));
    const int saved = errno;
    const bool replaced = mmap(page, g_pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                               0) != MAP_FAILED;
    errno = saved;
    if (replaced) {
      g_lostPages = true;
      return;
    }
  }
  if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 ||
      (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN)) {
    Chain(g_previousBus, signal, info, context);
    return;
  }
  // Not ours and nobody else's: the fault happens again with the default action.
  std::signal(SIGBUS, SIG_DFL);
}

void InstallHandlers() {
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) g_pageSize = static_cast<size_t>(page);
  struct sigaction lease = {}, bus = {};
  lease.sa_sigaction = OnLeaseBreak;
  lease.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&lease.sa_mask);
  bus.sa_sigaction = OnBusError;
  bus.sa_flags = SA_SIGINFO | SA_RESTART | SA_NODEFER;
  sigemptyset(&bus.sa_mask);
  g_handlersReady = sigaction(kLeaseSignal, &lease, &g_previousLease) == 0 &&
                    sigaction(SIGBUS, &bus, &g_previousBus) == 0;
}

Slot *FindSlot(const void *image) {
  if (image == nullptr) return nullptr;
  for (Slot &s : g_slots) {
    const int state = s.state.load();
    if (state != kFree && state != kClaimed && state != kClosing && s.base.load() == image) return &s;
  }
  return nullptr;
}

void FreeSlot(Slot &s, int fd) {
  if (fd >= 0) {
    s.fd = -1;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
  }
  s.base = nullptr;
  s.span = 0;
  s.broken = false;
  s.state = kFree;
}

} // namespace

uint8_t *FileImage_Map(int fd, uint32_t length) {
  if (fd < 0 || length == 0 || length > 0x7FFFFFFEu) return nullptr;
  std::call_once(g_installed, InstallHandlers);
  if (!g_handlersReady) return nullptr;
  Slot *slot = nullptr;
  for (Slot &s : g_slots) {
    int expected = kFree;
    if (s.state.compare_exchange_strong(expected, kClaimed)) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) return nullptr;
  // Our own description of the file: the lease lives on it, whatever the
  // caller does with its descriptor.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) {
    slot->state = kFree;
    return nullptr;
  }
  const size_t span = PageSpan(length);
  slot->span = span;
  slot->fd = own;
  struct stat st;
  bool ok = fcntl(own, F_SETSIG, kLeaseSignal) == 0 && fcntl(own, F_SETLEASE, F_RDLCK) == 0;
  // The size is taken again under the lease: the file may have changed since the caller looked.
  ok = ok && fstat(own, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(length);
  void *base = ok ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, own, 0) : MAP_FAILED;
  if (base != MAP_FAILED) {
    slot->base = static_cast<uint8_t *>(base);
    slot->state = kMapped;
    if (!slot->broken) return static_cast<uint8_t *>(base);
    // The lease broke while the mapping was made: the caller reads the file instead.
    FileImage_Unmap(base);
    return nullptr;
  }
  FreeSlot(*slot, slot->fd.exchange(-1));
  return nullptr;
}

bool FileImage_IsMapped(const void *image) { return FindSlot(image) != nullptr; }

bool FileImage_Unmap(void *image) {
  Slot *slot = FindSlot(image);
  if (slot == nullptr) return false;
  int state = kMapped;
  while (!slot->state.compare_exchange_weak(state, kClosing)) {
    // The lease handler is making the copy; it finishes before we go on.
    if (state != kMapped && state != kPrivate) {
      state = kMapped;
      sched_yield();
    }
  }
  munmap(image, slot->span.load());
  FreeSlot(*slot, slot->fd.exchange(-1));
  return true;
}

bool FileImage_LostPages() { return g_lostPages.load(); }
