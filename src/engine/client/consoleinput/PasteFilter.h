// What of the clipboard's text the console types: well-formed UTF-8 without control characters,
// at most kMaxPasteBytes bytes. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

constexpr std::size_t kMaxPasteBytes = 1023;

// Keeps ASCII and the multi-byte sequences of characters (no overlong forms, C1 controls,
// surrogates, U+FEFF, U+FFFE or code points past U+10FFFF, nothing cut short) and skips every
// other byte; control characters become spaces; stops before a character that would not fit.
std::string Con_FilterPaste(std::string_view text);
