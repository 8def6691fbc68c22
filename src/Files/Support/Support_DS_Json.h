// Maps and lists as JSON (through json-c), and the device-bound map file
// built on it.
#pragma once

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

// ds_map_secure_save and ds_map_secure_load over the save area.
void DS_MapSecureSave(int handle, const char *fileName);
int DS_MapSecureLoad(const char *fileName);
