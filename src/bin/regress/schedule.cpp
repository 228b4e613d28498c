/*
 * schedule.cpp
 *	  Schedules of the regression drivers: "test:" lines of one test or of
 *	  a parallel group (in batches under --max-connections), "ignore:"
 *	  lines, the waits for the test processes, the verdicts and the
 *	  console output (banners, status lines, the summary).
 *
 * Test processes are children of the driver and are reaped with waitpid;
 * a group of any size is waited for one ending at a time.
 */
#include "c.h"

#include "regress.h"

#include "port/vq_snprintf.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/wait.h>

namespace
{
constexpr int kMaxParallelTests = 100;

/* The files and process of one test of a schedule line. */
struct TestSlot
{
	std::string name;
	pid_t		pid = -1;
	int			exit_status = 0;
	TextList	resultfiles;
	TextList	expectfiles;
	TextList	tags;
};

/*
 * Our reading of a wait status: an exit code as it is, a process ended by
 * signal N as 256 + N (reported as an exception code).
 */
int
exit_code_of(int status)
{
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	return 256 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

/* Waits for every process of slots[from, to); names printed as they end when asked. */
void
waitForTestProcesses(std::vector<TestSlot> &slots, size_t from, size_t to, bool print_names)
{
	size_t		remaining = 0;

	for (size_t i = from; i < to; i++)
		if (slots[i].pid > 0)
			remaining++;
	while (remaining > 0)
	{
		int			status;
		pid_t		pid = waitpid(-1, &status, 0);

		if (pid < 0)
		{
			if (errno == EINTR)
				continue;
			regress_fatal(_("failed to wait for subprocesses: %s\n"), strerror(errno));
		}
		for (size_t i = from; i < to; i++)
			if (slots[i].pid == pid)
			{
				slots[i].pid = -1;
				slots[i].exit_status = exit_code_of(status);
				remaining--;
				if (print_names)
					printStatus(" %s", slots[i].name.c_str());
				break;
			}
	}
}

void
startTest(TestSlot &slot, TestStartRoutine tfunc)
{
	slot.pid = tfunc(slot.name.c_str(), &slot.resultfiles, &slot.expectfiles, &slot.tags);
}

/* Compares every pair of one test; true when one differs.  Tags go to standard output. */
bool
testDiffers(const TestSlot &slot)
{
	bool		differs = false;
	size_t		pairs = std::min(slot.resultfiles.size(), slot.expectfiles.size());

	for (size_t i = 0; i < pairs; i++)
		if (compareTestResults(slot.name.c_str(), slot.resultfiles[i].c_str(),
							   slot.expectfiles[i].c_str()))
		{
			if (i < slot.tags.size())
			{
				printf("%s ", slot.tags[i].c_str());
				fflush(stdout);
			}
			differs = true;
		}
	return differs;
}

void
reportVerdict(const TestSlot &slot, const TextList *ignorelist)
{
	if (testDiffers(slot))
	{
		if (ignorelist != nullptr &&
			std::find(ignorelist->begin(), ignorelist->end(), slot.name) != ignorelist->end())
		{
			printStatus(_("failed (ignored)"));
			regress.fail_ignore_count++;
		}
		else
		{
			printStatus(_("FAILED"));
			regress.fail_count++;
		}
	}
	else
	{
		printStatus(_("ok"));
		regress.success_count++;
	}
	if (slot.exit_status != 0)
		reportChildFailure(slot.exit_status);
	endStatusLine();
}

void
runScheduleLine(std::vector<TestSlot> &slots, TestStartRoutine tfunc, const TextList &ignorelist)
{
	size_t		n = slots.size();

	if (n == 1)
	{
		printStatus(_("test %-24s ... "), slots[0].name.c_str());
		startTest(slots[0], tfunc);
		waitForTestProcesses(slots, 0, 1, false);
	}
	else if (regress.max_connections > 0 && static_cast<size_t>(regress.max_connections) < n)
	{
		size_t		limit = static_cast<size_t>(regress.max_connections);
		size_t		oldest = 0;

		printStatus(_("parallel group (%d tests, in groups of %d): "), static_cast<int>(n),
					regress.max_connections);
		for (size_t i = 0; i < n; i++)
		{
			if (i - oldest >= limit)
			{
				waitForTestProcesses(slots, oldest, i, true);
				oldest = i;
			}
			startTest(slots[i], tfunc);
		}
		waitForTestProcesses(slots, oldest, n, true);
		endStatusLine();
	}
	else
	{
		printStatus(_("parallel group (%d tests): "), static_cast<int>(n));
		for (TestSlot &slot : slots)
			startTest(slot, tfunc);
		waitForTestProcesses(slots, 0, n, true);
		endStatusLine();
	}
	for (const TestSlot &slot : slots)
	{
		if (n > 1)
			printStatus("     %-24s ... ", slot.name.c_str());
		reportVerdict(slot, &ignorelist);
	}
}

void
vprintStatus(const char *fmt, va_list ap)
{
	va_list		copy;

	va_copy(copy, ap);
	vq_vfprintf(stdout, fmt, ap);
	fflush(stdout);
	if (regress.logfile)
	{
		vq_vfprintf(regress.logfile, fmt, copy);
		fflush(regress.logfile);
	}
	va_end(copy);
}
}								/* namespace */

void
printBanner(const char *fmt,...)
{
	char		text[64];
	va_list		ap;

	va_start(ap, fmt);
	vq_vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	vq_printf("============== %-38s ==============\n", text);
	fflush(stdout);
}

void
printStatus(const char *fmt,...)
{
	va_list		ap;

	va_start(ap, fmt);
	vprintStatus(fmt, ap);
	va_end(ap);
}

void
endStatusLine()
{
	printStatus("\n");
}

void
reportChildFailure(int exitstatus)
{
	if (exitstatus < 256)
		printStatus(_(" (test process exited with exit code %d)"), exitstatus);
	else
		printStatus(_(" (test process was terminated by exception 0x%X)"),
					static_cast<unsigned>(exitstatus));
}

void
runScheduleFile(const char *schedule, TestStartRoutine tfunc)
{
	FILE	   *f = fopen(schedule, "r");

	if (f == nullptr)
		regress_fatal(_("%s: could not open file \"%s\" for reading: %s\n"),
					  regress.progname, schedule, strerror(errno));
	TextList	ignorelist;
	char		buf[1024];
	int			lineno = 0;

	while (fgets(buf, sizeof(buf), f))
	{
		lineno++;
		size_t		len = strlen(buf);

		while (len > 0 && isspace(static_cast<unsigned char>(buf[len - 1])))
			buf[--len] = '\0';
		if (len == 0 || buf[0] == '#')
			continue;
		if (strncmp(buf, "ignore: ", 8) == 0)
		{
			const char *name = buf + 8;

			while (isspace(static_cast<unsigned char>(*name)))
				name++;
			ignorelist.push_back(name);
			continue;
		}
		TextList	names;

		if (strncmp(buf, "test: ", 6) == 0)
			textListSplit(buf + 6, " \t", &names);
		if (names.empty())
			regress_fatal(_("syntax error in schedule file \"%s\" line %d: %s\n"),
						  schedule, lineno, buf);
		if (names.size() > kMaxParallelTests)
			regress_fatal(_("too many parallel tests in schedule file \"%s\", line %d\n"),
						  schedule, lineno);
		std::vector<TestSlot> slots(names.size());

		for (size_t i = 0; i < names.size(); i++)
			slots[i].name = names[i];
		runScheduleLine(slots, tfunc, ignorelist);
	}
	fclose(f);
}

void
runSingleTest(const char *test, TestStartRoutine tfunc)
{
	std::vector<TestSlot> slots(1);

	slots[0].name = test;
	printStatus(_("test %-24s ... "), test);
	startTest(slots[0], tfunc);
	waitForTestProcesses(slots, 0, 1, false);
	/* The ignore lists of the schedules do not apply to a test named alone. */
	reportVerdict(slots[0], nullptr);
}

void
printSummary()
{
	char		text[4096];
	int			p = regress.success_count;
	int			f = regress.fail_count;
	int			i = regress.fail_ignore_count;

	if (f == 0 && i == 0)
		vq_snprintf(text, sizeof(text), _(" All %d tests passed. "), p);
	else if (f == 0)
		vq_snprintf(text, sizeof(text), _(" %d of %d tests passed, %d failed test(s) ignored. "),
					p, p + i, i);
	else if (i == 0)
		vq_snprintf(text, sizeof(text), _(" %d of %d tests failed. "), f, p + f);
	else
		vq_snprintf(text, sizeof(text), _(" %d of %d tests failed, %d of these failures ignored. "),
					f + i, p + f + i, i);
	std::string row(strlen(text), '=');

	vq_printf("\n%s\n%s\n%s\n\n", row.c_str(), text, row.c_str());
	fflush(stdout);
}
