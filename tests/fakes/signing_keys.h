// Ed25519 signing keys for tests: fresh ones made on the spot, and the private key that matches
// the public key this build accepts.
#pragma once

#include <filesystem>
#include <string>

// Writes a new private key as PEM into the file and returns its public key (32 raw bytes).
std::string MakeSigningKey(const std::filesystem::path& privateKeyFile);
// The private key file that signs program files this build accepts; empty when the build was
// given a public key without its private key.
std::filesystem::path BuildSigningKeyFile();
