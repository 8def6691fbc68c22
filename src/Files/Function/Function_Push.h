// The push family, and the win8 family of another platform. The push module
// also keeps the queue of push events a notification back end fills (none on
// this platform); any thread may queue.
#pragma once

#include "Files/Function/Function.h"

// One queued push event; the list runs newest first.
struct PushEvent {
  PushEvent *next;
  bool flag;
  int type;
  char *text; // owned copy, or null
};

// Queues a copy of the event at the head of the list, from any thread.
void Push_QueueEvent(bool flag, int type, const char *text);
// Marks the queue initialised once, whichever thread comes first.
void Push_InitQueue();
// The per-step push delivery: nothing on this platform, so events stay queued.
void Push_ProcessEvents();
// The newest queued event, or null.
const PushEvent *Push_QueueHead();
// How many times the queue has been initialised (once for a whole run).
int Push_QueueInitCount();
// Frees every queued event and leaves the queue uninitialised.
void Push_ClearQueue();
