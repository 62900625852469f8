// Line and number reading of small text files: the dropfiles and the
// high-score file read their lines and numbers the same way.
#ifndef PENTAD_TEXTFILE_H
#define PENTAD_TEXTFILE_H

#include <stdint.h>
#include <stdio.h>

#include <string>

// The next line up to LF, without the LF and a CR right before it; a last
// line without a line end is read whole; past the end every line is empty.
std::string ReadTextLine(FILE* file);

// The number at the start of a line (blanks skipped; &H, &B, &O and & octal
// forms; decimals with fraction and E or D exponent), times multiplier,
// rounded half to even and clamped to the range of intptr_t. Worked out in
// exact decimal, so every target gives the same integer. 0 when the line
// does not start with a number.
intptr_t ReadTextNumber(const std::string& line, int multiplier = 1);

#endif
