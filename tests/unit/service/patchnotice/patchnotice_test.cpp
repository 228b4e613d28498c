/*
 * patchnotice_test.cpp
 *	  The patch-notice launcher: the directories and the runtime it derives
 *	  from its own path, the start it asks of the runner, and its exit status
 *	  and message when the start fails.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "patchnotice.h"

namespace
{

struct PathCase
{
	const char *launcher;
	const char *launcher_directory;
	const char *base_directory;
	const char *java;
	const char *jar;
};

TEST(PatchNotice, PathsComeFromTheLaunchersOwnPath)
{
	const std::vector<PathCase> cases = {
		{"/x/a/b/tools/patchnotice/patchnotice", "/x/a/b/tools/patchnotice", "/x/a/b",
		 "/x/a/b/framework/runtime/jre/bin/java", "/x/a/b/tools/patchnotice/patchNoticeApp.jar"},
		{"/b/tools/patchnotice", "/b/tools", "/", "/framework/runtime/jre/bin/java", "/b/tools/patchNoticeApp.jar"},
		{"/tools/patchnotice", "/tools", "/", "/framework/runtime/jre/bin/java", "/tools/patchNoticeApp.jar"},
		{"/patchnotice", "/", "/", "/framework/runtime/jre/bin/java", "/patchNoticeApp.jar"},
	};

	for (const PathCase &c : cases)
	{
		const PatchNoticeLaunch launch = patchnotice_prepare(c.launcher, {});

		EXPECT_EQ(launch.launcher_directory, c.launcher_directory) << c.launcher;
		EXPECT_EQ(launch.base_directory, c.base_directory) << c.launcher;
		EXPECT_EQ(launch.java_path, c.java) << c.launcher;
		EXPECT_EQ(launch.request.program, c.java) << c.launcher;
		EXPECT_EQ(launch.request.argv, (std::vector<std::string>{c.java, "-jar", c.jar})) << c.launcher;
		EXPECT_EQ(launch.request.working_directory, c.launcher_directory) << c.launcher;
		/* With no arguments the written-out start ends with a blank after the jar. */
		EXPECT_EQ(launch.command_line, std::string("\"") + c.java + "\" -jar \"" + c.jar + "\" ") << c.launcher;
	}
}

struct Outcome
{
	int			status;
	std::string output;
};

Outcome
launch_with(const PatchNoticeLaunch &launch, FakeProcessRunner &runner)
{
	char	   *buffer = nullptr;
	size_t		size = 0;
	FILE	   *out = open_memstream(&buffer, &size);
	Outcome		outcome;

	outcome.status = patchnotice_launch(launch, runner, out);
	fclose(out);
	outcome.output.assign(buffer, size);
	free(buffer);
	return outcome;
}

TEST(PatchNotice, ArgumentsReachTheToolAsGiven)
{
	const std::vector<std::string> args = {"--notice", "two words", "\"quoted\"", "", "back\\slash"};
	const PatchNoticeLaunch launch = patchnotice_prepare("/i/tools/pn/patchnotice", args);
	FakeProcessRunner runner;

	runner.result.wait_status = 3 << 8;		/* the tool's own exit status is not ours */
	const Outcome outcome = launch_with(launch, runner);

	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(outcome.output, "");
	ASSERT_EQ(runner.requests.size(), 1u);
	EXPECT_EQ(runner.requests[0].program, "/i/framework/runtime/jre/bin/java");
	EXPECT_EQ(runner.requests[0].argv,
			  (std::vector<std::string>{"/i/framework/runtime/jre/bin/java", "-jar", "/i/tools/pn/patchNoticeApp.jar",
										"--notice", "two words", "\"quoted\"", "", "back\\slash"}));
	EXPECT_EQ(runner.requests[0].working_directory, "/i/tools/pn");
}

TEST(PatchNotice, FailedStartIsReportedWithExitStatusOne)
{
	const PatchNoticeLaunch launch = patchnotice_prepare("/i/tools/pn/patchnotice", {"-x", "y"});
	FakeProcessRunner runner;

	runner.result.start_error = ENOENT;
	const Outcome outcome = launch_with(launch, runner);

	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(outcome.output, "Error (2): Failed to launch /i/framework/runtime/jre/bin/java "
			  "\"/i/framework/runtime/jre/bin/java\" -jar \"/i/tools/pn/patchNoticeApp.jar\" -x y.\n");
	/* No second start with another runtime. */
	EXPECT_EQ(runner.requests.size(), 1u);
}

}								/* namespace */
