/*
 * control_values.cpp
 *	  Reading, checking and printing the control file for vq_controldata
 *	  and vq_resetxlog (see control_values.h for the printed contract).
 */
#include "control_values.h"

#include "common/vq_crc.h"
#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_snprintf.h"
#include "port/vq_terminate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

uint32
control_file_crc(const ControlFileData *data)
{
	return vq_crc32(data, VQ_CONTROL_CRC_LENGTH);
}

bool
read_control_file(const char *progname, const char *datadir, ControlFileImage *image)
{
	char		path[MAXVQPATH];

	vq_snprintf(path, sizeof(path), "%s/%s", datadir, XLOG_CONTROL_FILE);

	const int	fd = open(path, O_RDONLY | O_CLOEXEC);

	if (fd < 0)
	{
		vq_fprintf(stderr, _("%s: could not open file \"%s\" for reading: %s\n"), progname, path,
				   strerror(errno));
		return false;
	}

	/* The server writes the whole 8192 bytes; a shorter file was cut off. */
	memset(image->bytes, 0, sizeof(image->bytes));

	size_t		have = 0;

	while (have < sizeof(image->bytes))
	{
		const ssize_t n = read(fd, image->bytes + have, sizeof(image->bytes) - have);

		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
		{
			vq_fprintf(stderr, _("%s: could not read file \"%s\": %s\n"), progname, path, strerror(errno));
			close(fd);
			return false;
		}
		if (n == 0)
			break;
		have += static_cast<size_t>(n);
	}
	close(fd);
	if (have < sizeof(ControlFileData))
	{
		vq_fprintf(stderr, _("%s: control file \"%s\" is too short (%lu bytes)\n"), progname, path,
				   static_cast<unsigned long>(have));
		return false;
	}
	memcpy(&image->data, image->bytes, sizeof(ControlFileData));
	if (image->data.vq_control_version != VQ_CONTROL_VERSION)
	{
		vq_fprintf(stderr, _("%s: control file \"%s\" has version %u; this program reads version %u\n"),
				   progname, path, image->data.vq_control_version, VQ_CONTROL_VERSION);
		return false;
	}
	if (control_file_crc(&image->data) != image->data.crc)
	{
		vq_fprintf(stderr, _("%s: control file \"%s\" has an incorrect CRC: it is damaged\n"), progname, path);
		return false;
	}
	return true;
}

void
print_control_line(const char *label, const char *value)
{
	vq_printf("%-38s%s\n", label, value);
}

namespace
{
const char *
state_text(ClusterState state)
{
	switch (state)
	{
		case DB_STARTUP:
			return _("starting up");
		case DB_SHUTDOWNED:
			return _("shut down");
		case DB_SHUTDOWNED_IN_RECOVERY:
			return _("shut down in recovery");
		case DB_SHUTDOWNING:
			return _("shutting down");
		case DB_IN_CRASH_RECOVERY:
			return _("in crash recovery");
		case DB_IN_ARCHIVE_RECOVERY:
			return _("in archive recovery");
		case DB_IN_PRODUCTION:
			return _("in production");
	}
	return _("unrecognized status code");
}

const char *
wal_level_text(int32 level)
{
	switch (level)
	{
		case 0:
			return "minimal";
		case 1:
			return "archive";
		case 2:
			return "hot_standby";
	}
	return _("unrecognized wal_level");
}

/* Formats into one of a few rotating buffers, so that a line can use it directly. */
const char *
fmt(const char *format, ...) vq_attribute_printf(1, 2);

const char *
fmt(const char *format, ...)
{
	static char buffers[4][128];
	static int	next = 0;
	char	   *buf = buffers[next];

	next = (next + 1) % 4;

	va_list		args;

	va_start(args, format);
	vq_vsnprintf(buf, sizeof(buffers[0]), format, args);
	va_end(args);
	return buf;
}

const char *
time_text(int64 seconds)
{
	static char buffers[2][128];
	static int	next = 0;
	char	   *buf = buffers[next];

	next = (next + 1) % 2;

	const time_t t = static_cast<time_t>(seconds);
	struct tm	tm;

	if (localtime_r(&t, &tm) == nullptr || strftime(buf, sizeof(buffers[0]), "%c", &tm) == 0)
		vq_snprintf(buf, sizeof(buffers[0]), INT64_FORMAT, seconds);
	return buf;
}

const char *
position_text(WalPosition pos)
{
	return fmt("%X/%X", WAL_POS_FORMAT_ARGS(pos));
}
}							/* namespace */

void
print_control_values(const ControlFileData *cf)
{
	const CheckPoint &ck = cf->checkPointCopy;

	print_control_line(_("vq_control version number:"), fmt("%u", cf->vq_control_version));
	print_control_line(_("Catalog version number:"), fmt("%u", cf->catalog_version_no));
	print_control_line(_("Database system identifier:"), fmt(UINT64_FORMAT, cf->system_identifier));
	print_control_line(_("Database cluster state:"), state_text(cf->state));
	print_control_line(_("vq_control last modified:"), time_text(cf->time));
	print_control_line(_("Latest checkpoint location:"), position_text(cf->checkPoint));
	print_control_line(_("Prior checkpoint location:"), position_text(cf->prevCheckPoint));
	print_control_line(_("Latest checkpoint's REDO location:"), position_text(ck.redo));
	print_control_line(_("Latest checkpoint's TimeLineID:"), fmt("%u", ck.ThisTimeLineID));
	print_control_line(_("Latest checkpoint's PrevTimeLineID:"), fmt("%u", ck.PrevTimeLineID));
	print_control_line(_("Latest checkpoint's full_page_writes:"), ck.fullPageWrites ? _("on") : _("off"));
	print_control_line(_("Latest checkpoint's NextXID:"), fmt("%u/%u", ck.nextXidEpoch, ck.nextXid));
	print_control_line(_("Latest checkpoint's NextOID:"), fmt("%u", ck.nextOid));
	print_control_line(_("Latest checkpoint's NextMultiXactId:"), fmt("%u", ck.nextMulti));
	print_control_line(_("Latest checkpoint's NextMultiOffset:"), fmt("%u", ck.nextMultiOffset));
	print_control_line(_("Latest checkpoint's oldestXID:"), fmt("%u", ck.oldestXid));
	print_control_line(_("Latest checkpoint's oldestXID's DB:"), fmt("%u", ck.oldestXidDB));
	print_control_line(_("Latest checkpoint's oldestActiveXID:"), fmt("%u", ck.oldestActiveXid));
	print_control_line(_("Latest checkpoint's oldestMultiXid:"), fmt("%u", ck.oldestMulti));
	print_control_line(_("Latest checkpoint's oldestMulti's DB:"), fmt("%u", ck.oldestMultiDB));
	print_control_line(_("Time of latest checkpoint:"), time_text(ck.time));
	print_control_line(_("Fake LSN counter for unlogged rels:"), position_text(cf->unloggedLSN));
	print_control_line(_("Minimum recovery ending location:"), position_text(cf->minRecoveryPoint));
	print_control_line(_("Min recovery ending loc's timeline:"), fmt("%u", cf->minRecoveryPointTLI));
	print_control_line(_("Backup start location:"), position_text(cf->backupStartPoint));
	print_control_line(_("Backup end location:"), position_text(cf->backupEndPoint));
	print_control_line(_("End-of-backup record required:"), cf->backupEndRequired ? _("yes") : _("no"));
	print_control_line(_("Current wal_level setting:"), wal_level_text(cf->wal_level));
	print_control_line(_("Current max_connections setting:"), fmt("%d", cf->MaxConnections));
	print_control_line(_("Current max_prepared_xacts setting:"), fmt("%d", cf->max_prepared_xacts));
	print_control_line(_("Current max_locks_per_xact setting:"), fmt("%d", cf->max_locks_per_xact));
	print_control_line(_("Maximum data alignment:"), fmt("%u", cf->maxAlign));
	print_control_line(_("Database block size:"), fmt("%u", cf->blcksz));
	print_control_line(_("Blocks per segment of large relation:"), fmt("%u", cf->relseg_size));
	print_control_line(_("WAL block size:"), fmt("%u", cf->xlog_blcksz));
	print_control_line(_("Bytes per WAL segment:"), fmt("%u", cf->xlog_seg_size));
	print_control_line(_("Maximum length of identifiers:"), fmt("%u", cf->nameDataLen));
	print_control_line(_("Maximum columns in an index:"), fmt("%u", cf->indexMaxKeys));
	print_control_line(_("Maximum size of a TOAST chunk:"), fmt("%u", cf->toast_max_chunk_size));
	print_control_line(_("Date/time type storage:"),
					   cf->enableIntTimes ? _("64-bit integers") : _("floating-point numbers"));
	print_control_line(_("Float4 argument passing:"), cf->float4ByVal ? _("by value") : _("by reference"));
	print_control_line(_("Float8 argument passing:"), cf->float8ByVal ? _("by value") : _("by reference"));
	print_control_line(_("Data page checksum version:"), fmt("%u", cf->data_checksum_version));
}

const char *
start_cluster_tool(int argc, char **argv, const char *name, void (*usage)(const char *progname))
{
	vq_install_terminate_handler(nullptr);

	const char *progname = get_progname(argv[0]);
	char		domain[64];

	vq_snprintf(domain, sizeof(domain), "%s-%s", name, VQ_MAJORVERSION);
	set_vqlocale_vqservice(argv[0], domain);
	if (argc > 1)
	{
		if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0)
		{
			usage(progname);
			exit(0);
		}
		if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)
		{
			vq_printf("%s (" VQ_PACKAGE_NAME ") " VQ_VERSION "\n", name);
			exit(0);
		}
	}
	return progname;
}

void
exit_with_try_line(const char *progname)
{
	vq_fprintf(stderr, _("Try \"%s --help\" for more information.\n"), progname);
	exit(1);
}

const char *
data_directory_operand(int argc, char **argv, int optind, const char *progname)
{
	if (argc - optind > 1)
	{
		vq_fprintf(stderr, _("%s: too many command-line arguments (first is \"%s\")\n"), progname,
				   argv[optind + 1]);
		exit_with_try_line(progname);
	}
	if (optind < argc)
		return argv[optind];

	const char *env = getenv("VQDATA");

	if (env == nullptr || env[0] == '\0')
	{
		vq_fprintf(stderr, _("%s: no data directory specified\n"), progname);
		exit_with_try_line(progname);
	}
	return env;
}
