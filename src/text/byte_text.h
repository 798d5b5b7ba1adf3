#pragma once
// The two text forms of binary data in text fields: lowercase hex, or the marker "B64:" followed by
// standard base64 (RFC 4648 alphabet, '=' padding, no line breaks). Decoders never fail: hex
// digits they do not know count as 0, base64 stops at the first character outside its alphabet.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Hex.
void BytesToHex(const void* bytes, size_t count, std::string& out);
void BytesToHexBuffer(const void* bytes, size_t count, char* buffer, size_t bufferSize);
void HexToBytes(const std::string& hex, std::string& out);
void HexToByteVector(const std::string& hex, std::vector<unsigned char>& out);
const char* HexByteText(unsigned char byte); // "00".."ff", a constant text
unsigned char HexPairToByte(char high, char low);
// "[0A FF]": upper-case pairs for diagnostic reports, cut to the buffer.
void HexDumpBracketed(const void* bytes, size_t count, char* buffer, size_t bufferSize);

// Base64.
std::string Base64Encode(const void* bytes, int32_t length, bool marker);
std::string Base64Decode(const std::string& text);
bool IsBase64Text(const std::string& text);

inline constexpr char kBase64Marker[] = "B64:";
