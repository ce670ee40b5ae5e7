// Tokenizers for script-like text: shader and material scripts, entity strings, skins.
//
// The caller keeps a cursor into a zero-terminated text; each call returns the next token and moves
// the cursor on, setting it to null once the text is used up. Both tokenizers share one token
// buffer (the returned text stays valid until the next call) and one line counter. Main thread
// only.
#pragma once

// Room of the shared token buffer; a token keeps at most kMaxTokenChars - 1 characters.
constexpr int kMaxTokenChars = 1024;

// The number of newlines consumed so far. Callers reset it before parsing a text and quote it in
// their error messages.
int COM_GetCurrentParseLine();
void COM_SetCurrentParseLine(int line);

// The next number, quoted string, word or punctuation token; the empty token at the end of the text
// and, when allowLineBreaks is false, at the end of the line (the cursor then stays on the next
// line's first token). A null data_p is fatal.
const char* COM_ParseExt(const char** data_p, bool allowLineBreaks);

// The next white-space-separated word or quoted string. A word too long for the buffer gives the
// empty token.
const char* COM_ParseWord(const char** data_p, bool allowLineBreaks);

// Moves the cursor past the next newline, or to the terminator when there is none.
void COM_SkipToNextLine(const char** data_p);

// Reads words until the braces balance, starting at the opening brace. False when the text ends
// first.
bool COM_SkipBraceBlock(const char** data_p);
