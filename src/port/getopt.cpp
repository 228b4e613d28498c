/*
 * getopt.cpp
 *	  Short command-line options: vq_getopt, the option state that
 *	  vq_getopt_long shares, and the short-option scanning both use.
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

ArgumentKind
start_argument(ClusterState &state, int nargc, char *const *nargv, bool long_options)
{
	state.place = "";

	/* An operand or a lone "-" (which is an operand too) stays where it is. */
	if (vq_optind >= nargc || nargv[vq_optind][0] != '-' || nargv[vq_optind][1] == '\0')
		return ArgumentKind::EndOfOptions;

	if (nargv[vq_optind][1] == '-')
	{
		if (nargv[vq_optind][2] == '\0')
		{
			/* "--" ends the options and is consumed. */
			++vq_optind;
			return ArgumentKind::EndOfOptions;
		}
		if (long_options)
			return ArgumentKind::LongOption;
	}

	state.place = nargv[vq_optind] + 1;
	state.argv = nargv;
	state.index = vq_optind;
	return ArgumentKind::Cluster;
}

int
short_option(ClusterState &st, int nargc, char *const *nargv, const char *ostr, bool long_form)
{
	const char *oli;

	vq_optopt = static_cast<unsigned char>(*st.place++);
	if (vq_optopt == ':' || (oli = strchr(ostr, vq_optopt)) == nullptr)
	{
		/*
		 * An unrecognised "-" (as in "---") ends the options of vq_getopt.
		 * The rest of the cluster is dropped: the scan is over, and a stale
		 * position must not leak into the next scan.
		 */
		if (!long_form && vq_optopt == '-')
		{
			st.place = "";
			return -1;
		}
		if (*st.place == '\0')
			++vq_optind;
		if (vq_opterr && *ostr != ':')
		{
			if (long_form)
				vq_fprintf(stderr, "%s: illegal option -- %c\n", nargv[0], vq_optopt);
			else
				vq_fprintf(stderr, "illegal option -- %c\n", vq_optopt);
		}
		return '?';
	}

	if (oli[1] != ':')
	{
		/* No argument. */
		vq_optarg = nullptr;
		if (*st.place == '\0')
			++vq_optind;
		return vq_optopt;
	}

	if (*st.place != '\0')
		vq_optarg = const_cast<char *>(st.place);	/* "-bx" */
	else if (nargc <= ++vq_optind)
	{
		/* The option was the last argument: its argument is missing. */
		st.place = "";
		if (*ostr == ':')
			return ':';
		if (vq_opterr)
		{
			if (long_form)
				vq_fprintf(stderr, "%s: option requires an argument -- %c\n", nargv[0],
						   vq_optopt);
			else
				vq_fprintf(stderr, "option requires an argument -- %c\n", vq_optopt);
		}
		return '?';
	}
	else
		vq_optarg = nargv[vq_optind];	/* "-b x" */
	st.place = "";
	++vq_optind;
	return vq_optopt;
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
	if (*cluster_position(getopt_state, nargv) == '\0' &&
		start_argument(getopt_state, nargc, nargv, false) == ArgumentKind::EndOfOptions)
		return -1;
	return short_option(getopt_state, nargc, nargv, ostr, false);
}
