// Names of events: the long description of the run-time error report and
// the short name in the names of compiled event units. Results live in
// static buffers until the next call that writes the same buffer.
#pragma once

const char *StepEventKindName(int subtype);
const char *KeyName(int code);
const char *MouseEventName(int subtype);
const char *OtherEventName(int subtype);
const char *AsyncEventName(int subtype);
const char *EventDescription(int type, int subtype);
const char *EventShortName(int type, int subtype);
