// The tokens of a shader expression, read on the current line only.
#pragma once

#include "engine/core/Tokenizer.h"

// Reads the next token of the line into token (at most kMaxTokenChars - 1 characters, the rest of
// a longer one skipped); false at the end of the line or the text, leaving the cursor on the
// newline or the terminator.
bool ReadExpressionToken(const char*& text, char (&token)[kMaxTokenChars]);
