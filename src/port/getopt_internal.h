/*
 * getopt_internal.h
 *	  What vq_getopt and vq_getopt_long share: the cluster position that
 *	  each keeps for itself, the start of a new argument, and the handling
 *	  of short options.  Private to getopt.cpp and getopt_long.cpp.
 */
#ifndef VQ_PORT_GETOPT_INTERNAL_H
#define VQ_PORT_GETOPT_INTERNAL_H

#include "c.h"

namespace vq_getopt_internal
{

/* Where we are inside a cluster of short options such as "-abc". */
struct ClusterState
{
	const char *place = "";		/* next option character; "" between arguments */
	char *const *argv = nullptr;	/* the vector place points into */
	int32		index = 0;		/* the argument of that vector */
};

/*
 * Returns the position to continue from, or "" when there is none or when
 * the caller has moved on to another argument or vector since it was taken.
 */
const char *cluster_position(ClusterState &state, char *const *nargv);

/* What the argument at vq_optind turned out to be when a step starts on it. */
enum class ArgumentKind
{
	EndOfOptions,				/* the caller returns -1 */
	LongOption,					/* "--name...", when long options are taken */
	Cluster,					/* short options; the cluster position is set */
};

/*
 * Starts on nargv[vq_optind]: an operand, a lone "-" and the end of the
 * vector end the options in place, "--" ends them and is consumed.  With
 * long_options, "--" followed by more is a long option; without, it is a
 * cluster whose first option is '-'.
 */
ArgumentKind start_argument(ClusterState &state, int nargc, char *const *nargv,
							bool long_options);

/*
 * Returns the next short option of the current cluster, as vq_getopt
 * describes.  The two routines differ only here: vq_getopt_long prefixes
 * its messages with argv[0] and treats an unrecognised '-' like any other
 * unrecognised option, where vq_getopt ends the options at it.
 */
int			short_option(ClusterState &state, int nargc, char *const *nargv, const char *ostr,
						 bool long_form);

}	/* namespace vq_getopt_internal */

#endif /* VQ_PORT_GETOPT_INTERNAL_H */
