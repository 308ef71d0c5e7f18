// The value encodings of node text. None of them throws.
#pragma once

#include <string>
#include <string_view>

// The mode ("", "S", "U" or "C") chosen for the text, and the encoded text.
std::string EncodeValue(std::string_view text, std::string& mode);
// Undoes a mode; compares modes case-insensitively, accepts "URL", "H", "HTML", "XML".
std::string DecodeValue(const std::string& text, const std::string& mode);
