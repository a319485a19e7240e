#pragma once
// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks). The mail channel breaks its
// attachments into lines itself.
#include <cstddef>
#include <string>
#include <string_view>

std::string EncodeBase64(std::string_view bytes);
// Text whose length is not a positive multiple of 4 decodes to an empty result. Characters outside
// the alphabet are not rejected: they count as zero bits.
std::string DecodeBase64(std::string_view text);
// The text is Base64 as EncodeBase64 writes it: a positive multiple of 4 characters of the alphabet,
// with at most two "=" at the very end.
bool IsBase64(std::string_view text);
// Length of the encoded text of n bytes: 4 * ceil(n / 3).
std::size_t Base64Length(std::size_t n);
