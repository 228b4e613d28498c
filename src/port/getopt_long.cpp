/*
 * getopt_long.cpp
 *	  Long command-line options ("--name", "--name=value", "--name value")
 *	  next to the short ones, for the client programs.
 *
 * Shares vq_optind, vq_optarg, vq_opterr and vq_optopt with vq_getopt but
 * keeps its own position inside a cluster of short options.  A long name
 * must match a table entry in full: abbreviations are not accepted.  Like
 * vq_getopt it stops at the first argument that is not an option and never
 * reorders the vector.
 */
#include "c.h"

#include "getopt_internal.h"
#include "port/vq_getopt.h"
#include "port/vq_snprintf.h"

using namespace vq_getopt_internal;

namespace
{

ClusterState getopt_long_state;

/* Returns the index of the record named exactly name[0..namelen), or -1. */
int
find_long_option(const struct vq_option *longopts, const char *name, size_t namelen)
{
	if (longopts == nullptr)
		return -1;
	for (int i = 0; longopts[i].name != nullptr; i++)
	{
		if (strlen(longopts[i].name) == namelen && strncmp(longopts[i].name, name, namelen) == 0)
			return i;
	}
	return -1;
}

/*
 * Handles the long option in argv[vq_optind], which begins with "--"; the
 * cluster position is already clear.
 */
int
long_option(int argc, char *const argv[], const char *optstring,
			const struct vq_option *longopts, int *longindex)
{
	const char *text = argv[vq_optind] + 2;
	const size_t namelen = strcspn(text, "=");
	const int	i = find_long_option(longopts, text, namelen);

	if (i < 0)
	{
		if (vq_opterr && optstring[0] != ':')
			vq_fprintf(stderr, "%s: illegal option -- %s\n", argv[0], text);
		vq_optind++;
		return '?';
	}

	const struct vq_option &opt = longopts[i];

	if (opt.has_arg)
	{
		if (text[namelen] == '=')
			vq_optarg = const_cast<char *>(text + namelen + 1);
		else if (vq_optind < argc - 1)
		{
			vq_optind++;
			vq_optarg = argv[vq_optind];
		}
		else
		{
			vq_optind++;
			if (optstring[0] == ':')
				return ':';
			if (vq_opterr)
				vq_fprintf(stderr, "%s: option requires an argument -- %s\n", argv[0], text);
			return '?';
		}
	}
	else
	{
		/* A "=value" given to an option that takes none is ignored. */
		vq_optarg = nullptr;
	}

	vq_optind++;
	if (longindex)
		*longindex = i;
	if (opt.flag)
	{
		*opt.flag = opt.val;
		return 0;
	}
	return opt.val;
}

}	/* namespace */

int
vq_getopt_long(int argc, char *const argv[], const char *optstring,
			   const struct vq_option *longopts, int *longindex)
{
	ClusterState &st = getopt_long_state;

	if (*cluster_position(st, argv) == '\0')
	{
		switch (start_argument(st, argc, argv, true))
		{
			case ArgumentKind::EndOfOptions:
				return -1;
			case ArgumentKind::LongOption:
				return long_option(argc, argv, optstring, longopts, longindex);
			case ArgumentKind::Cluster:
				break;
		}
	}
	return short_option(st, argc, argv, optstring, true);
}
