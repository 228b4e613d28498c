/*
 * vq_shell.h
 *	  Quoting for command lines that the client programs hand to /bin/sh.
 *
 * The control program and the test drivers start other programs through
 * "sh -c"; every path or text placed in such a command line goes through
 * vq_shell_quote, so blanks, quotes, dollar signs and back quotes reach the
 * child unchanged as one word.
 */
#ifndef VQ_PORT_VQ_SHELL_H
#define VQ_PORT_VQ_SHELL_H

#include <string>
#include <string_view>

/* `text` in POSIX single quotes, each ' written as '\''. */
extern std::string vq_shell_quote(std::string_view text);

#endif							/* VQ_PORT_VQ_SHELL_H */
