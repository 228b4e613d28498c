/*
 * ps_status_test.cpp
 *	  The process title: the argument area that `ps` shows and the thread
 *	  name, the fixed prefix, forced and unforced updates, the limit of 255
 *	  characters, and titles of changing lengths.
 */
#include "vq_test.h"
#include "vq_test_child.h"

#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/ps_status.h"
#include "utils/vq_rusage.h"

#include <fstream>
#include <string>

namespace
{
/* A program's argument area: the strings one after the other. */
char		area[] = "vortaq\0--forkbackend\0" "12345";
char	   *fake_argv[] = {area, area + 7, area + 21, nullptr};

std::string
thread_name(void)
{
	std::ifstream in("/proc/thread-self/comm");
	std::string name;

	std::getline(in, name);
	return name;
}

std::string
shown_activity(void)
{
	int			len;
	const char *activity = get_ps_display(&len);

	return std::string(activity, len);
}
}

TEST(ProcessTitle, ShownInTheArgumentAreaAndAsThreadName)
{
	/* The argument area is taken over once in a process's life. */
	if (!vq_test_in_fresh_process())
		return;

	const bool	saved_under = IsUnderVqmaster;
	const bool	saved_update = update_process_title;

	char	  **argv = save_ps_display_args(3, fake_argv);

	/* The arguments live elsewhere now, unchanged. */
	ASSERT_NE(argv, fake_argv);
	EXPECT_STREQ(argv[1], "--forkbackend");
	EXPECT_STREQ(argv[2], "12345");
	EXPECT_EQ(argv[3], nullptr);

	/* Not started by the supervisor: the title never changes. */
	IsUnderVqmaster = false;
	init_ps_display("alice", "sales", "10.0.0.1(5000)", "authentication");
	EXPECT_EQ(shown_activity(), "");
	EXPECT_STREQ(area, "vortaq");

	IsUnderVqmaster = true;
	init_ps_display("alice", "sales", "10.0.0.1(5000)", "authentication");
	EXPECT_EQ(shown_activity(), "authentication");
	/* The area is 27 bytes: the title is cut to 26 and the rest cleared. */
	EXPECT_EQ(std::string(area, 26), std::string("vortaq: alice sales 10.0.0.1(5000) authentication", 26));
	EXPECT_EQ(area[26], '\0');
	EXPECT_EQ(thread_name(), "vortaq: alice s");

	update_process_title = false;
	set_ps_display("idle", false);
	EXPECT_EQ(shown_activity(), "authentication");
	set_ps_display("idle", true);
	EXPECT_EQ(shown_activity(), "idle");
	EXPECT_EQ(std::string(area), "vortaq: alice sales 10.0.0");
	for (size_t i = strlen("vortaq: alice sales 10.0.0"); i < sizeof area; i++)
		EXPECT_EQ(area[i], '\0');

	update_process_title = true;
	const std::string long_activity(400, 'x');

	set_ps_display(long_activity.c_str(), false);
	EXPECT_EQ(shown_activity().size(), 255 - strlen("vortaq: alice sales 10.0.0.1(5000) "));

	/*
	 * Titles of every length in turn, under a short prefix: each leaves the
	 * area holding it and zeros, and the thread name follows each change of
	 * the title's first 15 bytes, also back to a name it had before.
	 */
	init_ps_display("a", "b", "c", "authentication");
	const struct
	{
		const char *activity;
		const char *area;
		const char *thread;
	}			titles[] = {
		{"idle", "vortaq: a b c idle", "vortaq: a b c i"},
		{"x", "vortaq: a b c x", "vortaq: a b c x"},
		{"xy", "vortaq: a b c xy", "vortaq: a b c x"},
		{"authentication", "vortaq: a b c authenticati", "vortaq: a b c a"},
		{"", "vortaq: a b c ", "vortaq: a b c "},
		{"idle", "vortaq: a b c idle", "vortaq: a b c i"},
	};

	for (const auto &t : titles)
	{
		set_ps_display(t.activity, true);
		EXPECT_EQ(std::string(area), t.area) << t.activity;
		for (size_t i = strlen(t.area); i < sizeof area; i++)
			EXPECT_EQ(area[i], '\0') << t.activity << " at " << i;
		EXPECT_EQ(thread_name(), t.thread) << t.activity;
	}

	IsUnderVqmaster = saved_under;
	update_process_title = saved_update;
}

TEST(ResourceUsage, ElapsedHundredthsAreTruncated)
{
	VqResourceUsage ru0;

	vq_rusage_init(&ru0);
	/* As if taken 1.234 s ago, with a microsecond part that needs a borrow. */
	ru0.tv.tv_sec -= 1;
	ru0.tv.tv_usec -= 234000;
	if (ru0.tv.tv_usec < 0)
	{
		ru0.tv.tv_sec--;
		ru0.tv.tv_usec += 1000000;
	}
	const std::string shown = vq_rusage_show(&ru0);
	int			s1, s2, u1, u2, e1, e2;

	ASSERT_EQ(sscanf(shown.c_str(), "CPU %d.%ds/%d.%du sec elapsed %d.%d sec", &s1, &s2, &u1, &u2,
					 &e1, &e2), 6) << shown;
	EXPECT_EQ(e1, 1);
	EXPECT_EQ(e2, 23);
}
