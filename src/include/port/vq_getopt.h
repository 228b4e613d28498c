/*
 * vq_getopt.h
 *	  Command-line option parsing shared by the server and every client
 *	  program.
 *
 * This is our own parser, in the BSD style, not the C library's: it never
 * reorders the argument vector (the first argument that is not an option
 * ends the scan), and a lone "-" or "--" ends the options as well ("--" is
 * consumed, "-" is not).  Because its behaviour differs from glibc's, its
 * names carry a vq_ prefix so that they can never bind to the C library's
 * getopt, optind, optarg, opterr or optopt.
 *
 * In the option string a character followed by ':' takes an argument, either
 * the rest of its cluster ("-p5") or the next argument ("-p 5").  A leading
 * ':' silences the messages and makes a missing argument return ':' instead
 * of '?'.  Messages go to standard error.
 *
 * The state is process-wide and unguarded: parse once, in the main thread,
 * at program start.  To scan a new argument vector, set vq_optind back to 1.
 */
#ifndef VQ_PORT_VQ_GETOPT_H
#define VQ_PORT_VQ_GETOPT_H

#include "c.h"

/* When not 0, errors are printed to standard error.  Initially 1. */
extern int32 vq_opterr;

/* Index of the next argument to look at.  Initially 1. */
extern int32 vq_optind;

/* The option character last examined. */
extern int32 vq_optopt;

/* The argument of the option just returned, or null. */
extern char *vq_optarg;

/* Values for vq_option.has_arg: any value but 0 means "required". */
constexpr int32 vq_no_argument = 0;
constexpr int32 vq_required_argument = 1;

/*
 * One long option, "--name" or "--name=value".  A table of them ends with a
 * record whose name is null.  When flag is not null, finding the option
 * stores val in *flag and vq_getopt_long returns 0; otherwise it returns val.
 */
struct vq_option
{
	const char *name;			/* without the leading "--" */
	int32		has_arg;		/* 0: no argument; otherwise required */
	int32	   *flag;
	int32		val;
};

/*
 * Returns the next short option character, '?' for an unrecognised option or
 * a missing argument, ':' for a missing argument when optstring begins with
 * ':', or -1 at the end of the options.
 */
extern int	vq_getopt(int nargc, char *const *nargv, const char *ostr);

/*
 * As vq_getopt, and also recognises long options from longopts; a long name
 * must match in full.  For a long option the result is its val, or 0 after
 * storing val in *flag; *longindex (when not null) receives its index.
 */
extern int	vq_getopt_long(int argc, char *const argv[], const char *optstring,
						   const struct vq_option *longopts, int *longindex);

#endif /* VQ_PORT_VQ_GETOPT_H */
