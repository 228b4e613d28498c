/*
 * process_runner.h
 *	  Starting a program and waiting for it to end: the facility behind the
 *	  launchers of the service utilities.
 *
 * The program is named by its path (it is never looked for on a search
 * path), gets the argument vector given, the caller's environment, the
 * working directory given and no descriptors but standard input, output
 * and error.  The wait has no limit.  Standard input may be fed from a
 * text (a secret handed over this way never shows on a command line), and
 * standard output may be collected.
 *
 * Two backends: the Linux one uses posix_spawn and waitpid; the fake
 * records each request and answers with a scripted start error or status.
 */
#ifndef VQ_PROCESS_RUNNER_H
#define VQ_PROCESS_RUNNER_H

#include <memory>
#include <string>
#include <vector>

struct RunRequest
{
	std::string program;			/* path of the executable */
	std::vector<std::string> argv;	/* argv[0] included */
	std::string working_directory;
	bool		feed_input = false;	/* standard input reads input, then its end */
	std::string input;
	bool		collect_output = false; /* standard output goes to RunResult::output */
};

struct RunResult
{
	int			start_error = 0;	/* errno of a failed start; 0 when it started */
	int			wait_status = 0;	/* waitpid's status once it ended */
	std::string output;			/* what it wrote, when collected */
};

class ProcessRunner
{
public:
	virtual ~ProcessRunner() = default;

	/* Starts the program and, when it started, waits until it has ended. */
	virtual RunResult run(const RunRequest &request) = 0;
};

extern std::unique_ptr<ProcessRunner> make_linux_process_runner();

/* The fake: every request is kept, and every run answers with result. */
class FakeProcessRunner : public ProcessRunner
{
public:
	std::vector<RunRequest> requests;
	RunResult	result;

	RunResult	run(const RunRequest &request) override;
};

#endif							/* VQ_PROCESS_RUNNER_H */
