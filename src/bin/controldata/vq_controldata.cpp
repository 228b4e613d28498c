/*
 * vq_controldata.cpp
 *	  vq_controldata: prints the values of a cluster's control file.
 *
 *	  vq_controldata [DATADIR]
 *
 * Read-only: it only reads "global/vq_control" (checking its size, version
 * and CRC), so it may run beside a running server; vq_upgrade runs it on a
 * live old cluster.  Exit status 0 when the values were printed, 1 after
 * any error (bad command line, missing or damaged control file).
 */
#include "control_values.h"

#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_snprintf.h"
#include "port/vq_terminate.h"

#include <cstdlib>
#include <cstring>

namespace
{
const char *progname;

void
usage(const char *progname)
{
	vq_printf(_("%s displays control information of a Vortaq database cluster.\n\n"), progname);
	vq_printf(_("Usage:\n"));
	vq_printf(_("  %s [OPTION] [DATADIR]\n\n"), progname);
	vq_printf(_("Options:\n"));
	vq_printf(_("  -V, --version  print the version, then exit\n"));
	vq_printf(_("  -?, --help     show this help, then exit\n"));
	vq_printf(_("\nIf no data directory (DATADIR) is given, the environment variable VQDATA\nis used.\n"));
}

vq_attribute_noreturn void
bad_usage()
{
	exit_with_try_line(progname);
}
}							/* namespace */

int
main(int argc, char *argv[])
{
	progname = start_cluster_tool(argc, argv, "vq_controldata", usage);

	while (vq_getopt(argc, argv, "") != -1)
		bad_usage();

	const char *datadir = data_directory_operand(argc, argv, vq_optind, progname);

	ControlFileImage image;

	if (!read_control_file(progname, datadir, &image))
		exit(1);
	print_control_values(&image.data);
	return 0;
}
