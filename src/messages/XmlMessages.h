// Every XML binding class of the program: the messages exchanged with other
// peers, the connection server and the desktop program, and the two
// configuration documents. The classes are generated from
// XmlBinding.gsoap.h; their conversions to and from bytes are in TpnXml.h.
#pragma once
#include "XmlBindingH.h"
#include "messages/TpnXml.h"
#include "messages/XmlSockAddrConversion.h"
