/*
 * vqmaster.cpp
 *	  The supervisor, and the entry of the child processes it starts.
 *
 * The program entry hands the process to VqmasterMain when no other mode
 * was asked for, and to SubVqmasterMain when the first argument begins
 * with "--fork".  The supervisor so far reads its options and
 * configuration, checks and locks the data directory, and then stops: the
 * listen sockets, shared memory and the server loop do not exist yet, and
 * it says so and ends with a failure status (its lock file goes with it),
 * so that nobody mistakes a start for a running server.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_snprintf.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "vqmaster/vqmaster.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

/* Sets one option from the command line. */
static void
set_argv_option(const char *name, const char *value)
{
	SetConfigOption(name, value, VQC_VQMASTER, VQC_S_ARGV);
}

/* stand-in [vqmaster-main] until the supervisor */
void
VqmasterMain(int argc, char *argv[])
{
	const char *progname = ServerProgramName;
	char	   *data_dir_option = nullptr;
	const char *output_config_variable = nullptr;
	int			opt;

	MyProcPid = getpid();
	MyStartTime = time(nullptr);
	IsUnderVqmaster = false;

	/* The installation directories (share, lib) are found from the program's own place. */
	if (find_my_exec(argv[0], my_exec_path) < 0)
		elog(FATAL, "%s: could not locate my own executable path", argv[0]);

	InitializeGUCOptions();

	vq_opterr = 1;
	while ((opt = vq_getopt(argc, argv, "A:B:bc:C:D:d:EeFf:h:ijk:lN:nOo:Pp:r:S:sTt:W:-:")) != -1)
	{
		switch (opt)
		{
			case 'B':
				set_argv_option("shared_buffers", vq_optarg);
				break;
			case 'C':
				output_config_variable = vq_optarg;
				break;
			case 'D':
				data_dir_option = strdup(vq_optarg);
				break;
			case 'd':
				{
					const int	level = atoi(vq_optarg);

					if (level > 0)
					{
						char		buf[16];

						vq_snprintf(buf, sizeof buf, "debug%d", level > 5 ? 5 : level);
						set_argv_option("log_min_messages", buf);
					}
					break;
				}
			case 'e':
				set_argv_option("datestyle", "euro");
				break;
			case 'F':
				set_argv_option("fsync", "false");
				break;
			case 'h':
				set_argv_option("listen_addresses", vq_optarg);
				break;
			case 'i':
				set_argv_option("listen_addresses", "*");
				break;
			case 'k':
				set_argv_option("unix_socket_directories", vq_optarg);
				break;
			case 'l':
				set_argv_option("ssl", "true");
				break;
			case 'N':
				set_argv_option("max_connections", vq_optarg);
				break;
			case 'p':
				set_argv_option("port", vq_optarg);
				break;
			case 'S':
				set_argv_option("work_mem", vq_optarg);
				break;
			case 's':
				set_argv_option("log_statement_stats", "true");
				break;
			case 'c':
			case '-':
				SetConfigOptionArgument(opt, vq_optarg, VQC_VQMASTER, VQC_S_ARGV);
				break;
			case 'A':
			case 'b':
			case 'E':
			case 'f':
			case 'j':
			case 'n':
			case 'O':
			case 'o':
			case 'P':
			case 'r':
			case 'T':
			case 't':
			case 'W':
				/* Options of the server loop and of sessions, which do not exist yet. */
				break;
			default:
				write_stderr("Try \"%s --help\" for more information.\n", progname);
				exit(1);
		}
	}

	if (vq_optind < argc)
	{
		write_stderr("%s: invalid argument: \"%s\"\n", progname, argv[vq_optind]);
		write_stderr("Try \"%s --help\" for more information.\n", progname);
		exit(1);
	}

	if (!SelectConfigFiles(data_dir_option, progname))
		exit(2);

	if (output_config_variable != nullptr)
	{
		/* The value as it would be shown, without units; the process then ends. */
		const char *value = GetConfigOption(output_config_variable, false, false);

		vq_printf("%s\n", value != nullptr ? value : "");
		exit(0);
	}

	ValidateVqVersion(DataDir);
	ChangeToDataDir();
	CreateDataDirLockFile(true);

	ereport(FATAL,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("server mode is not available yet")));
}

/* stand-in [sub-vqmaster-main] until the supervisor */
void
SubVqmasterMain(int argc, char *argv[])
{
	ereport(FATAL,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("child processes of the supervisor are not available yet")));
}
