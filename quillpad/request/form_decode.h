// Decoding primitives of CGI input: URL escapes, word cutting, line ends.
#pragma once

#include <cstdio>
#include <string>

// Two characters as one byte: below 'A' a digit, a letter its upper-case
// value minus 55. Not validated (hostile input just gives some byte).
char x2c(const char* two);
// Every "%" and the two characters after it become one byte, in place. A
// "%" with fewer than two characters after it is kept as it is.
void unescape_url(std::string& s);
// Every "+" becomes a blank, in place.
void plustospace(std::string& s);
// A carriage return is removed and the character after it is kept unexamined;
// a carriage return at the end is removed.
void convert_crlf(std::string& s);
// Cuts the word up to `stop` (or the end, or size-1 characters) off the front
// of `line`; the stop byte is dropped when the word ended there.
std::string getword(std::string& line, char stop, size_t size);
// As getword without a size limit.
std::string makeword(std::string& line, char stop);
// Reads up to `stop`, the end of the stream, or `remaining` reaching 0 (each
// byte read counts it down); the stop byte is not kept.
std::string fmakeword(FILE* stream, char stop, long& remaining);
