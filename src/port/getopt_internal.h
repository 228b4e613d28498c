/*
 * getopt_internal.h
 *	  The cluster position that vq_getopt and vq_getopt_long each keep for
 *	  themselves, and its validity check.  Private to getopt.cpp and
 *	  getopt_long.cpp.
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

/* Records that scanning continues inside nargv[vq_optind] at place. */
void		start_cluster(ClusterState &state, char *const *nargv, const char *place);

}	/* namespace vq_getopt_internal */

#endif /* VQ_PORT_GETOPT_INTERNAL_H */
