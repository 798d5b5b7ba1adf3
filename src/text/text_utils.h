#pragma once
// Small operations on texts used across the program: sizes as text, replacing, splitting, joining
// and trimming, prefix and suffix tests, and the removal of markup tags and web links from texts
// shown to the user, with the escaping of the four markup-sensitive characters '"', '&', '<', '>'.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class eTags;
class eUnicodeString;

// Unit 0 chooses b, kb, Mb or Gb; 1 kilobytes, 3 gigabytes, anything else megabytes.
std::string SizeText(uint64_t bytes, int unit);

// Each occurrence left to right; a replacement that contains the pattern is not replaced again.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);
void TrimLeft(std::string& text);
void TrimRight(std::string& text);
std::vector<std::string> SplitText(const std::string& text, const char* separators);
eTags SplitToTags(const std::string& text, const char* separators);
std::string JoinTexts(const std::vector<std::string>& items, const char* separator);
std::string JoinTexts(const eTags& items, const char* separator);

// Byte comparisons; length 0 means the prefix's own length.
bool HasPrefix(const char* text, const char* prefix, size_t length = 0);
bool HasPrefix(const std::string& text, const std::string& prefix, size_t length = 0);
bool HasSuffix(const char* text, const char* suffix, size_t length = 0);
bool HasSuffix(const std::string& text, const std::string& suffix, size_t length = 0);
// Case folding of the ASCII letters only: every other byte, UTF-8 included, stands as it is.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
// The same tests on UTF-16 code units.
bool TextStartsWith(const std::string& text, const std::string& prefix);
bool TextEndsWith(const std::string& text, const std::string& suffix);
bool TextContains(const std::string& text, const std::string& part);
bool ContainsSubstring(const char* text, const char* part);
bool ContainsSubstring(const char* text, const std::string& part);

// Removes spans from '<' to the next '>'; an unmatched '<' ends the removal.
std::string StripTags(const std::string& text);
// Removes "http..." up to and including the next blank; a link at the very end stays.
std::string RemoveUrls(const std::string& text);
// Removes markup tags; then escapes the rest (escape) or deletes stray '<' and '>'.
std::string StripMarkupTags(const std::string& text, bool escape);
void StripMarkupTags(eUnicodeString& text);
// '"', '&', '<', '>' to their entities and back.
std::string TranslateCharSequences(const std::string& text);
eUnicodeString TranslateCharSequences(const eUnicodeString& text);
std::string TranslateCharSequencesBack(const std::string& text);
