// Maps and lists as JSON (through json-c), and the device-bound map file
// built on it.
#pragma once

#include <cstdint>

// The JSON text of the map of a handle into *text (a new block; the old text
// is freed). False, leaving *text as it was, when the handle names no map or
// the map contains itself through its nested marks or nests deeper than a
// thousand levels (reported as a run-time error instead of recursing on).
bool JsonEncodeMap(int handle, char **text);
// Parses a JSON object. With a negative handle it builds a new map (nested
// objects and arrays as marked maps and lists) and returns its handle;
// otherwise it adds the members to the live map of that handle and returns -1.
// -1 when the text is not a JSON object.
int JsonDecodeToMap(const char *text, int handle);

// 80 lower-case hexadecimal characters tied to the device, in a new block.
char *SecureSaveHeader();
bool SecureHeaderMatches(const char *text);

// The secure map file of a map: the header, then the map's JSON text (with
// its zero byte) in base64; a new block of *length bytes. Null when the map
// contains itself (there is nothing to write then).
char *DS_MapSecureText(int handle, int *length);
// The map a secure map file holds, as a new handle; -1 when the file was made
// on another device or holds no JSON object.
int DS_MapFromSecureText(const uint8_t *bytes, int size);
