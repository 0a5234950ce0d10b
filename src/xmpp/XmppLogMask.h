// Secrets in the XML the XMPP library logs: a registration or password
// change carries the password in <password>, a SASL exchange carries it (or
// what proves it) in <auth> and <response>. Their text is replaced before a
// line reaches the log file.
#pragma once

#include <string>

// `line` with the text of every <password>, <auth> and <response> element
// replaced by "***"; an element cut off at the end of the line is masked to
// the end. Empty elements (<password/>) and everything else stay as they are.
std::string maskXmppSecrets(const std::string& line);
