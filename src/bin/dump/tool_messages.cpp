/*
 * tool_messages.cpp
 *	  Messages and the exit path of the dump and restore programs: the
 *	  program-name prefix, the exit callbacks, the progress log and the
 *	  error reporter of a restore, and the --section parser.
 *
 * exit_nicely on a worker thread ends only that thread: it throws a
 * private WorkerExit, which runWorkerBody catches at the top of the
 * worker.  The exception never passes through a C library frame, since
 * the library calls exit_nicely only from its own code.
 */
#include "c.h"

#include <libintl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <thread>

#include "archive.h"
#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_snprintf.h"
#include "port/vq_terminate.h"

const char *toolProgramName = nullptr;

namespace
{

/* Thrown by exit_nicely on a worker thread; caught only by runWorkerBody. */
struct WorkerExit
{
	int			status;
};

struct ExitCallback
{
	on_exit_nicely_callback function;
	void	   *arg;
};

constexpr int kMaxExitCallbacks = 20;

ExitCallback exit_callbacks[kMaxExitCallbacks];
int			exit_callback_count = 0;

bool		parallel_initialised = false;
std::thread::id leading_thread;

}							/* namespace */

/*
 * The prefix and the message go out in one write, so that lines of the
 * leader and of worker threads never mix.  A worker says nothing once the
 * run is ending: the leader has printed why.
 */
void
vreportToolMessage(const char *module, const char *fmt, va_list ap)
{
	if (workerMessagesSilenced())
		return;
	WQbuffer	line = WQbufferCreate();

	if (toolProgramName != nullptr)
	{
		if (module != nullptr)
			WQbufferAppend(line, "%s: [%s] ", toolProgramName, gettext(module));
		else
			WQbufferAppend(line, "%s: ", toolProgramName);
	}
	while (!WQbufferBroken(line))
	{
		va_list		copy;

		va_copy(copy, ap);
		size_t		room = line->maxlen - line->len;
		int			needed = vq_vsnprintf(line->data + line->len, room, gettext(fmt), copy);

		va_end(copy);
		if (needed < 0)
			break;
		/* vq_vsnprintf stores at most room - 1 bytes: a full buffer may have cut it */
		if (static_cast<size_t>(needed) + 1 < room)
		{
			line->len += static_cast<size_t>(needed);
			break;
		}
		line->data[line->len] = '\0';
		if (!WQbufferEnlarge(line, 2 * room))
			break;
	}
	if (!WQbufferBroken(line))
		fwrite(line->data, 1, line->len, stderr);
	WQbufferDestroy(line);
}

void
reportToolMessage(const char *module, const char *fmt, ...)
{
	va_list		ap;

	va_start(ap, fmt);
	vreportToolMessage(module, fmt, ap);
	va_end(ap);
}

void
reportToolFailure(const char *module, const char *fmt, ...)
{
	va_list		ap;

	/* On a worker thread the leader prints it: the worker sends it over. */
	va_start(ap, fmt);
	bool		forwarded = forwardFailureToLeader(fmt, ap);

	va_end(ap);
	if (!forwarded)
	{
		va_start(ap, fmt);
		vreportToolMessage(module, fmt, ap);
		va_end(ap);
	}
	exit_nicely(1);
}

void
on_exit_nicely(on_exit_nicely_callback function, void *arg)
{
	if (exit_callback_count >= kMaxExitCallbacks)
		reportToolFailure(nullptr, "out of on_exit_nicely slots\n");
	exit_callbacks[exit_callback_count].function = function;
	exit_callbacks[exit_callback_count].arg = arg;
	exit_callback_count++;
}

void
init_parallel_support(void)
{
	parallel_initialised = true;
	leading_thread = std::this_thread::get_id();
}

const char *
startArchiveProgram(int argc, char **argv, const char *name, void (*usage) (const char *progname))
{
	vq_install_terminate_handler(nullptr);
	setvbuf(stderr, nullptr, _IONBF, 0);
	set_vqlocale_vqservice(argv[0], "vq_dump-9.3");
	init_parallel_support();
	const char *progname = get_progname(argv[0]);

	toolProgramName = progname;
	if (argc > 1)
	{
		if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0)
		{
			usage(progname);
			exit_nicely(0);
		}
		if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)
		{
			vq_printf("%s (Vortaq) %s\n", name, kDumpProgramVersion);
			exit_nicely(0);
		}
	}
	return progname;
}

void
tryHelp(const char *progname)
{
	vq_fprintf(stderr, gettext("Try \"%s --help\" for more information.\n"), progname);
	exit_nicely(1);
}

void
exit_nicely(int code)
{
	for (int i = exit_callback_count - 1; i >= 0; i--)
		exit_callbacks[i].function(code, exit_callbacks[i].arg);

	if (parallel_initialised && std::this_thread::get_id() != leading_thread)
		throw WorkerExit{code};
	fflush(stdout);
	exit(code);
}

int
runWorkerBody(void (*body) (void *arg), void *arg)
{
	try
	{
		body(arg);
	}
	catch (const WorkerExit &e)
	{
		return e.status;
	}
	return 0;
}

void
chooseDumpSection(const char *name, int *mask)
{
	if (*mask == 255)
		*mask = 0;
	if (strcmp(name, "pre-data") == 0)
		*mask |= 1;
	else if (strcmp(name, "data") == 0)
		*mask |= 2;
	else if (strcmp(name, "post-data") == 0)
		*mask |= 4;
	else
	{
		vq_fprintf(stderr, gettext("%s: unrecognized section name: \"%s\"\n"), toolProgramName, name);
		vq_fprintf(stderr, gettext("Try \"%s --help\" for more information.\n"), toolProgramName);
		exit_nicely(1);
	}
}

void
logArchiveMessage(ArchiveState *archive, int level, const char *fmt, ...)
{
	if (level > archive->debugLevel && !(archive->verbose && level <= 1))
		return;
	va_list		ap;

	va_start(ap, fmt);
	vreportToolMessage(nullptr, fmt, ap);
	va_end(ap);
}

void
reportArchiveError(ArchiveState *archive, const char *module, const char *fmt, ...)
{
	if (archive->stage != archive->lastErrorStage)
	{
		switch (archive->stage)
		{
			case STAGE_INITIALIZING:
				reportToolMessage(module, "Error while INITIALIZING:\n");
				break;
			case STAGE_PROCESSING:
				reportToolMessage(module, "Error while PROCESSING TOC:\n");
				break;
			case STAGE_FINALIZING:
				reportToolMessage(module, "Error while FINALIZING:\n");
				break;
			default:
				break;
		}
	}
	TocItem    *entry = archive->currentEntry;

	if (entry != nullptr && entry != archive->lastErrorEntry)
		reportToolMessage(module, "Error from TOC entry %d; %u %u %s %s %s\n", entry->dumpId,
						  entry->catalogKey.tableoid, entry->catalogKey.oid, entry->description,
						  entry->tag, entry->owner);
	archive->lastErrorStage = archive->stage;
	archive->lastErrorEntry = entry;

	va_list		ap;

	va_start(ap, fmt);
	vreportToolMessage(module, fmt, ap);
	va_end(ap);

	if (archive->exitOnError)
		exit_nicely(1);
	archive->errorCount++;
}
