/*
 * command_line.h
 *	  Command lines written for the other system, where a program receives
 *	  one text and splits it into arguments itself, turned into the argument
 *	  vector a program receives here.
 *
 * The rules are that system's: arguments are separated by blanks and tabs
 * outside double quotes; a double quote opens or closes a quoted part (two
 * in a row inside one stand for a literal quote); 2n backslashes before a
 * double quote give n backslashes and the quote keeps its meaning, 2n + 1
 * give n and a literal quote; other backslashes are literal.  The first
 * argument (the program) knows no backslash rule: it runs to the next
 * blank, or in quotes to the next quote.
 */
#ifndef VQ_COMMAND_LINE_H
#define VQ_COMMAND_LINE_H

#include <string>
#include <vector>

extern std::vector<std::string> vq_split_command_line(const std::string &line);

#endif							/* VQ_COMMAND_LINE_H */
