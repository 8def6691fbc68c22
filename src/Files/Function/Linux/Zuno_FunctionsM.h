// The Linux platform layer beneath the platform family: the operations that
// reach the operating system.
#pragma once

struct FileFindList;

// Lists the files that match the first pattern (the save area's form of a
// search) and then the second (the bundle's), as shell wildcards: each match
// by its last name, converted to UTF-8 from the character set of LANG, once.
// A match that a read would not reach inside its own store (a link leading
// out, the save area's own temporary files) is not listed. The attribute
// mask is not used.
void Platform_FindFiles(FileFindList *list, const char *first, const char *second, int attributes);
