// The session key of a rendezvous travels as 64 hexadecimal digits in the
// connection server's command; both sides of a buddy connection decode it
// before they encrypt a request or mask a file segment.
#pragma once

// Decodes pairs of hexadecimal digits (either case) into `bytes`, which holds
// at least 32 bytes; pairs after the 32nd are ignored. -1 for a null
// argument, an odd length or a character that is not a hexadecimal digit;
// otherwise the number of bytes decoded. A key is usable only when this is 32.
[[nodiscard]] int hexToSessionKey(const char* text, unsigned char* bytes);
