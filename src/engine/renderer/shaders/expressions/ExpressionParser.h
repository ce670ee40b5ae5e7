// Compiling the rest of a script line into a postfix expression.
#pragma once

struct shaderExpression_t;

// Compiles the tokens up to the end of the line or a "," (consumed) into expression; a broken
// expression warns (naming shaderName) and has no operations. Tables are looked up by name among
// those the scripts defined so far.
void ParseExpression(const char** text, shaderExpression_t& expression, const char* shaderName);
