// Base64 text of RFC 4648 (standard alphabet, '=' padding).
#pragma once

// Writes the text of count bytes and a NUL; out holds 4 * ceil(count / 3) + 1 bytes.
void Base64_Encode(const void *bytes, int count, char *out);
// Decodes four characters at a time, stopping at the first '=' or character
// outside the alphabet; never writes more than capacity - 1 bytes; with
// terminate a NUL follows the last byte when there is room.
void Base64_Decode(const char *text, int capacity, void *out, bool terminate);
