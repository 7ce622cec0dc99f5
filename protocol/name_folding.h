// How Windows reads and matches the bytes of a file name, so that names which would share one
// file on a player's disk are found before they are published.
#pragma once

#include <cstddef>

// The launcher's file functions take names in the ANSI code page, 1252 on the Windows
// installs it is made for: each byte one character. The five bytes 1252 leaves undefined
// stand for the control characters of the same value, as Windows reads them.
char32_t codePage1252(unsigned char byte);

// Unicode simple case folding (CaseFolding.txt, statuses C and S): the one form Windows gives
// letters that differ only in case.
char32_t simpleCaseFold(char32_t c);

// Reads one UTF-8 character of `text` (`length` bytes left) into `c`; the bytes it took.
// A byte that starts no valid character stands for itself as U+DC00 + byte, which no letter
// folds to.
std::size_t readUtf8(const char* text, std::size_t length, char32_t& c);
