/*
 * getopt.cpp
 *	  Short command-line options: vq_getopt, and the option state that
 *	  vq_getopt_long shares.
 *
 * The server's modes parse their switches with vq_getopt; the client
 * programs use it or vq_getopt_long (getopt_long.cpp).  Scanning stops at
 * the first argument that is not an option, so the argument vector is never
 * reordered.  Options may be clustered ("-ab"), and an option's argument may
 * be the rest of its cluster ("-bx") or the next argument ("-b x").
 */
#include "c.h"

#include "getopt_internal.h"
#include "port/vq_getopt.h"
#include "port/vq_snprintf.h"

int32		vq_opterr = 1;
int32		vq_optind = 1;
int32		vq_optopt;
char	   *vq_optarg;

namespace vq_getopt_internal
{

const char *
cluster_position(ClusterState &state, char *const *nargv)
{
	/*
	 * A position is only good for the argument it was taken from.  A caller
	 * that rescans (vq_optind set back to 1, perhaps with a new vector)
	 * after stopping inside a cluster must not resume in the old text.
	 */
	if (*state.place != '\0' && (state.argv != nargv || state.index != vq_optind))
		state.place = "";
	return state.place;
}

void
start_cluster(ClusterState &state, char *const *nargv, const char *place)
{
	state.place = place;
	state.argv = nargv;
	state.index = vq_optind;
}

}	/* namespace vq_getopt_internal */

using namespace vq_getopt_internal;

namespace
{

ClusterState getopt_state;

}	/* namespace */

int
vq_getopt(int nargc, char *const *nargv, const char *ostr)
{
	ClusterState &st = getopt_state;
	const char *oli;

	if (*cluster_position(st, nargv) == '\0')
	{
		/* Start a new argument. */
		if (vq_optind >= nargc || nargv[vq_optind][0] != '-')
		{
			st.place = "";
			return -1;
		}
		if (nargv[vq_optind][1] == '\0')
		{
			/* A lone "-" is an operand: it ends the options and stays. */
			st.place = "";
			return -1;
		}
		if (nargv[vq_optind][1] == '-' && nargv[vq_optind][2] == '\0')
		{
			/* "--" ends the options and is consumed. */
			++vq_optind;
			st.place = "";
			return -1;
		}
		start_cluster(st, nargv, nargv[vq_optind] + 1);
	}

	vq_optopt = static_cast<unsigned char>(*st.place++);
	if (vq_optopt == ':' || (oli = strchr(ostr, vq_optopt)) == nullptr)
	{
		/*
		 * An unrecognised "-" (as in "---") ends the options.  The rest of
		 * the cluster is dropped: the scan is over, and a stale position
		 * must not leak into the next scan.
		 */
		if (vq_optopt == '-')
		{
			st.place = "";
			return -1;
		}
		if (*st.place == '\0')
			++vq_optind;
		if (vq_opterr && *ostr != ':')
			vq_fprintf(stderr, "illegal option -- %c\n", vq_optopt);
		return '?';
	}

	if (oli[1] != ':')
	{
		/* No argument. */
		vq_optarg = nullptr;
		if (*st.place == '\0')
			++vq_optind;
	}
	else
	{
		if (*st.place != '\0')
			vq_optarg = const_cast<char *>(st.place);	/* "-bx" */
		else if (nargc <= ++vq_optind)
		{
			/* The option was the last argument: its argument is missing. */
			st.place = "";
			if (*ostr == ':')
				return ':';
			if (vq_opterr)
				vq_fprintf(stderr, "option requires an argument -- %c\n", vq_optopt);
			return '?';
		}
		else
			vq_optarg = nargv[vq_optind];	/* "-b x" */
		st.place = "";
		++vq_optind;
	}
	return vq_optopt;
}
