// The push family, and the win8 family of another platform: local push
// notifications and live tiles, app bar, sharing, settings charm and search,
// which this platform lacks but registers all the same.
#include "Files/Function/Function_Push.h"

#include "Platform/Console.h"
#include "Files/Base/Thread.h"
#include "Files/Code/Code.h"
#include "Files/IO/IO.h"

#include <cstring>

namespace {

// The queue's mutex exists from static initialisation, before any thread can
// queue, so two first events from two threads initialise the queue once.
struct PushQueue {
  // Naming the mutex in the constructor means it is ready as soon as Queue() first returns, so
  // callers can lock it without a set-up step. The remaining fields describe an empty,
  // uninitialised queue, the state Push_ClearQueue goes back to.
  PushQueue() { mutex.Init("PushQMutex"); }
  Mutex mutex;
  bool initialised = false;
  PushEvent *head = nullptr;
  int initCount = 0;
};
// Being a local static, the queue is built on the first call, even if that call comes from another
// file's static initialiser.
PushQueue &Queue() {
  static PushQueue queue;
  return queue;
}
// The comma expression calls Queue() for its side effect and yields true; nothing reads the
// constant.
[[maybe_unused]] const bool g_QueueMadeStatically = (Queue(), true);

// An event queued without text holds null here, which delete[] accepts.
void FreeEvent(PushEvent *event) {
  delete[] event->text;
  delete event;
}

void F_PushLocalNotification(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  SetReal(result, 0);
  DebugConsole.Output("Push notification functionality not supported on this platform\n");
}

// Answers -1 where F_PushLocalNotification answers 0, and prints nothing.
void F_PushUnsupported(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) { SetReal(result, -1); }

void F_Win8Unsupported(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  SetReal(result, 0);
  DebugConsole.Output("Windows8 functionality not supported\n");
}

// The registration orders fix each name's built-in index.
const BuiltinRegistration kPushFamily[] = {
    {"push_local_notification", F_PushLocalNotification, 4},
    {"push_get_first_local_notification", F_PushUnsupported, 1},
    {"push_get_next_local_notification", F_PushUnsupported, 1},
    {"push_cancel_local_notification", F_PushUnsupported, 1},
};

const BuiltinRegistration kWin8Family[] = {
    {"win8_livetile_tile_notification", F_Win8Unsupported, 4},
    {"win8_livetile_tile_clear", F_Win8Unsupported, 0},
    {"win8_livetile_badge_notification", F_Win8Unsupported, 1},
    {"win8_livetile_badge_clear", F_Win8Unsupported, 0},
    {"win8_livetile_queue_enable", F_Win8Unsupported, 1},
    {"win8_appbar_enable", F_Win8Unsupported, 1},
    {"win8_appbar_add_element", F_Win8Unsupported, 6},
    {"win8_appbar_remove_element", F_Win8Unsupported, 1},
    {"win8_share_image", F_Win8Unsupported, 3},
    {"win8_share_screenshot", F_Win8Unsupported, 2},
    {"win8_share_file", F_Win8Unsupported, 3},
    {"win8_share_url", F_Win8Unsupported, 3},
    {"win8_share_text", F_Win8Unsupported, 3},
    {"win8_settingscharm_add_entry", F_Win8Unsupported, 2},
    {"win8_settingscharm_add_html_entry", F_Win8Unsupported, 3},
    {"win8_settingscharm_add_xaml_entry", F_Win8Unsupported, 4},
    {"win8_settingscharm_set_xaml_property", F_Win8Unsupported, 4},
    {"win8_settingscharm_get_xaml_property", F_Win8Unsupported, 3},
    {"win8_settingscharm_remove_entry", F_Win8Unsupported, 1},
    {"win8_search_enable", F_Win8Unsupported, 1},
    {"win8_search_disable", F_Win8Unsupported, 0},
    {"win8_search_add_suggestions", F_Win8Unsupported, 1},
    {"win8_device_touchscreen_available", F_Win8Unsupported, 0},
    {"win8_secondarytile_pin", F_Win8Unsupported, 8},
    {"win8_secondarytile_delete", F_Win8Unsupported, 1},
    {"win8_secondarytile_badge_notification", F_Win8Unsupported, 2},
    {"win8_livetile_notification_begin", F_Win8Unsupported, 1},
    {"win8_livetile_notification_secondary_begin", F_Win8Unsupported, 2},
    {"win8_livetile_notification_expiry", F_Win8Unsupported, 1},
    {"win8_livetile_notification_tag", F_Win8Unsupported, 1},
    {"win8_livetile_notification_text_add", F_Win8Unsupported, 1},
    {"win8_livetile_notification_image_add", F_Win8Unsupported, 1},
    {"win8_livetile_notification_end", F_Win8Unsupported, 0},
};

} // namespace

void InitPushFunctions() {
  DebugConsole.Output("InitPushFunctions...");
  RegisterBuiltins(kPushFamily);
}

void InitWin8Functions() { RegisterBuiltins(kWin8Family); }

// Takes the queue's mutex itself, so call it without holding that lock. Later calls find the flag
// set and leave head and count alone.
void Push_InitQueue() {
  PushQueue &queue = Queue();
  queue.mutex.Lock();
  if (!queue.initialised) {
    queue.head = nullptr;
    queue.initialised = true;
    ++queue.initCount;
  }
  queue.mutex.Unlock();
}

// The text is copied and the event built before the lock is taken, so the lock covers just the two
// pointer writes that link it in.
void Push_QueueEvent(bool flag, int type, const char *text) {
  char *copy = nullptr;
  if (text != nullptr) {
    // The extra byte carries the terminator: "abc" takes 4 bytes.
    size_t n = std::strlen(text) + 1;
    copy = new char[n];
    std::memcpy(copy, text, n);
  }
  auto *event = new PushEvent{nullptr, flag, type, copy};
  DebugConsole.Output("Queue PushEvent: type=%d\n", type);
  // Must come before the event is linked, because a first initialisation sets head to null and
  // would lose it.
  Push_InitQueue();
  PushQueue &queue = Queue();
  queue.mutex.Lock();
  // Pushing at the head gives the newest-first order: queueing A and then B leaves B pointing to
  // A.
  event->next = queue.head;
  queue.head = event;
  queue.mutex.Unlock();
}

void Push_ProcessEvents() {}

// The lock covers the read of head alone. The queue still owns the event, so the pointer is good
// until Push_ClearQueue frees it.
const PushEvent *Push_QueueHead() {
  PushQueue &queue = Queue();
  queue.mutex.Lock();
  const PushEvent *head = queue.head;
  queue.mutex.Unlock();
  return head;
}

int Push_QueueInitCount() {
  PushQueue &queue = Queue();
  queue.mutex.Lock();
  int count = queue.initCount;
  queue.mutex.Unlock();
  return count;
}

// Detaches the whole list under the lock and frees it afterwards, when no other thread can reach
// it through head. The next Push_QueueEvent initialises again and brings the count from 0 to 1.
void Push_ClearQueue() {
  PushQueue &queue = Queue();
  queue.mutex.Lock();
  PushEvent *event = queue.head;
  queue.head = nullptr;
  queue.initialised = false;
  queue.initCount = 0;
  queue.mutex.Unlock();
  while (event != nullptr) {
    // Read before FreeEvent, which destroys the node holding the link.
    PushEvent *next = event->next;
    FreeEvent(event);
    event = next;
  }
}

// Puts the empty delivery step in the pump's slot, so running the pump leaves the queue as it was.
void PushFunctions_Install() { g_AsyncPumps.pushProcessEvents = Push_ProcessEvents; }
