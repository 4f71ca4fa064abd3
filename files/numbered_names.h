// The numbers of the output files' names (c:\nuv\mini%03iw.txt): each save
// takes the lowest free one, as a search from 000 finds it, and a number freed
// by a removal is used again. The search remembers, per template, up to where
// it has seen every number taken, and starts there, lowered to the numbers
// whose names the data directory's watch saw removed; a watch that starts
// reads the directory once, and the search starts above the numbers taken
// there. So a save tests a few names, not every file the directory holds. Each
// name is still tested on the disk before it is taken, and its publication
// refuses a name that exists. Where no watch can be had (a network file
// system, Windows) every search starts at 000.
#pragma once

#include <cstddef>

namespace nuv {

inline constexpr int kHighestNumber = 999;

// The lowest free number of the template from `from` on (0: the lowest of all),
// its name in upper case in name (size characters); -1 when every number up to
// 999 is taken. A search from 0 takes the data directory's removals first.
int FindFreeNumber(const char* nameTemplate, int from, char* name, size_t size);

// The save has published the name of number: the next search starts above it.
void NumberPublished(const char* nameTemplate, int number);

// Forgets what the searches have seen (a fresh start; tests).
void ForgetNumbers();

// The test whether a name is taken (tests put in one that lies, to stand for
// another program creating the file between the test and the creation).
// nullptr puts the file system's answer back.
void SetNameTakenTest(bool (*taken)(const char* name));

} // namespace nuv
