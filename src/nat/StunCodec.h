// The STUN message codec: builds Binding Requests, encodes a message record
// into the wire format and parses a received datagram back into one.
//
// Pure code over buffers: no socket, no clock. Wire integers are big-endian.
// The parser writes why it refused a datagram, one line per reason, to the
// standard error stream.
#pragma once

#include "nat/StunMessage.h"

// Clears the message and makes it a Binding Request with a fresh random
// transaction id whose first byte is replaced by the tag's low byte when the
// tag is not 0. Always carries CHANGE-REQUEST (flags 0 when neither change
// is asked for); carries USERNAME when the user name is not empty.
void stunBuildBindingRequest(StunMessage& message, const StunAtrString& username, bool changePort, bool changeIp,
                             int tag);

// Encodes the message into the buffer; returns the byte count, or 0 when
// the buffer is too small. With a non-empty password a MESSAGE-INTEGRITY of
// fixed filler bytes is appended last (no HMAC is computed).
int stunEncodeMessage(const StunMessage& message, unsigned char* buffer, int bufferLength, const char* password);

// Parses a datagram into the message (cleared first). Any message type whose
// layout parses is accepted.
bool stunParseMessage(const unsigned char* buffer, int bufferLength, StunMessage& message);
