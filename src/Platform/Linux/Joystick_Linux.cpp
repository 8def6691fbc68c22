/*
 * Thin wrappers over the kernel's joystick interface that hold no state: the caller keeps the
 * descriptor from open to close and passes it to the describe and read calls.
 */
#include "Platform/Linux/Joystick_Linux.h"

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

static_assert(sizeof(js_event) == sizeof(GamepadEvent), "js_event is 8 bytes");
static_assert(JOYSTICK_EVENT_BUTTON == JS_EVENT_BUTTON && JOYSTICK_EVENT_AXIS == JS_EVENT_AXIS &&
                  JOYSTICK_EVENT_INIT == JS_EVENT_INIT,
              "the joystick event kinds");

int Joystick_Open(const char *path) { return open(path, O_RDONLY | O_NONBLOCK); }

void Joystick_Close(int fd) { close(fd); }

bool Joystick_Present(const char *path) { return access(path, F_OK) == 0; }

bool Joystick_Describe(int fd, char *name, size_t size, int *buttons, int *axes) {
  bool named = false;
  if (size > 0 && ioctl(fd, JSIOCGNAME(size), name) >= 0) {
    // A name that fills the buffer may arrive without a terminator, so the last byte is forced to
    // zero.
    name[size - 1] = '\0';
    named = true;
  }
  unsigned char b = 0, a = 0;
  if (ioctl(fd, JSIOCGBUTTONS, &b) < 0) b = 0;
  if (ioctl(fd, JSIOCGAXES, &a) < 0) a = 0;
  *buttons = b;
  *axes = a;
  return named;
}

bool Joystick_ReadEvent(int fd, GamepadEvent *event) {
  js_event e;
  ssize_t n = read(fd, &e, sizeof(e));
  // The descriptor is non-blocking, so an empty queue makes read return -1 and ends a caller's
  // draining loop.
  if (n != static_cast<ssize_t>(sizeof(e))) return false;
  event->time = e.time;
  event->value = e.value;
  event->type = e.type;
  event->number = e.number;
  return true;
}
