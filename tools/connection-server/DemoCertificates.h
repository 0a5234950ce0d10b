// A demo CA and a server certificate signed by it, for the local demo and the
// tests: peers trust ca.pem and expect the server's name.
#pragma once

#include <string>

// Writes into `folder` (created with its parents when missing): ca.pem (the
// CA certificate), server.pem (the server certificate followed by the CA's)
// and server-key.pem (the server's private key, readable by the owner only).
// The server certificate's common name and DNS name are `serverName`. False
// with `error` set when the folder, a key, a certificate or a file cannot be
// made.
bool makeDemoCertificates(const std::string& folder, const std::string& serverName, std::string& error);
