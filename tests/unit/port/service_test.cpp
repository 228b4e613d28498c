/*
 * service_test.cpp
 *	  The service layer: records in the registry, the status and event log
 *	  of a dispatching service, and controls arriving as signals.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "c.h"
#include "port/vq_service.h"
#include "vq_test_time.h"

namespace
{
// Exercises the service layer against a throwaway registry directory that the fixture names
// through VQ_SERVICE_REGISTRY. The record tests register, read and unregister entries there. The
// dispatch test runs controls_main as the service's main function inside the test process; it
// sends controls to its own service, and record_control collects them in the shared seen object.
// Once the dispatch returns, the test reads back the stored status and the event file.
std::string
read_file(const std::string &path)
{
	std::ifstream f(path);
	std::stringstream s;

	s << f.rdbuf();
	return s.str();
}

/* A registry of its own for each test; the environment is put back. */
class ServiceTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char		dir[] = "/tmp/vq_service_testXXXXXX";

		ASSERT_NE(mkdtemp(dir), nullptr);
		top_ = dir;
		// Neither "a" nor "registry" exists yet; only the temporary directory above them does, so
		// a successful registration has to create both levels.
		registry_ = top_ + "/a/registry";
		const char *old = getenv("VQ_SERVICE_REGISTRY");

		// Remembers unset separately from empty, so that TearDown can restore either one exactly.
		had_old_ = old != nullptr;
		old_ = had_old_ ? old : "";
		setenv("VQ_SERVICE_REGISTRY", registry_.c_str(), 1);
	}

	void TearDown() override
	{
		if (had_old_)
			setenv("VQ_SERVICE_REGISTRY", old_.c_str(), 1);
		else
			unsetenv("VQ_SERVICE_REGISTRY");
		std::string cmd = "rm -rf '" + top_ + "'";

		ASSERT_EQ(system(cmd.c_str()), 0);
	}

	std::string top_;
	std::string registry_;
	bool		had_old_ = false;
	std::string old_;
};

VqServiceRecord
record_named(const std::string &name, const std::string &command = "true")
{
	VqServiceRecord r;

	r.name = name;
	r.display_name = name;
	r.command_line = command;
	return r;
}

TEST_F(ServiceTest, RegistersEachNameOnceAndOnlyNamesThatStayInTheRegistry)
{
	// The rows run in order against one registry: the second "svc one" yields EEXIST only because
	// the row before it succeeded. The lengths 201 and 200 sit on either side of the name limit.
	struct Case
	{
		std::string name;
		int			result;
	} cases[] = {
		{"", EINVAL},
		{".hidden", EINVAL},
		{"a/b", EINVAL},
		{"a\nb", EINVAL},
		{std::string(201, 'n'), EINVAL},
		{std::string(200, 'n'), 0},
		{"svc one", 0},
		{"svc one", EEXIST},
	};

	EXPECT_EQ(vq_service_registry_dir(), registry_);
	for (const Case &c : cases)
		EXPECT_EQ(vq_service_register(record_named(c.name, "cmd " + c.name)), c.result) << c.name;

	VqServiceRecord r;

	ASSERT_EQ(vq_service_read("svc one", &r), 0);
	/* The refused second registration left the first record as it was. */
	EXPECT_EQ(r.command_line, "cmd svc one");
	EXPECT_EQ(vq_service_read("a/b", &r), ENOENT);
	EXPECT_EQ(vq_service_unregister("svc one"), 0);
	EXPECT_EQ(vq_service_unregister("svc one"), ENOENT);
	EXPECT_EQ(vq_service_read("svc one", &r), ENOENT);
	VqServiceRecord bad = record_named("x", "two\nlines");

	EXPECT_EQ(vq_service_register(bad), EINVAL);
}

TEST_F(ServiceTest, ARecordReadsBackAsWritten)
{
	VqServiceRecord in = record_named("svc", "'/bin/vq_ctl' runservice -N 'svc' -o '-p 5'");

	in.display_name = "Display";
	in.start_type = VQ_SERVICE_DEMAND_START;
	in.account = ".\\vqtest";
	in.password_given = true;
	ASSERT_EQ(vq_service_register(in), 0);
	VqServiceRecord out;

	ASSERT_EQ(vq_service_read("svc", &out), 0);
	EXPECT_EQ(out.name, in.name);
	EXPECT_EQ(out.display_name, in.display_name);
	EXPECT_EQ(out.command_line, in.command_line);
	EXPECT_EQ(out.start_type, in.start_type);
	EXPECT_EQ(out.account, in.account);
	EXPECT_TRUE(out.password_given);
}

/* What the control handler of the dispatch test has seen. */
struct Seen
{
	// Guards controls, which the handler appends to while controls_main waits for the vector to
	// grow.
	std::mutex	lock;
	std::condition_variable changed;
	std::vector<VqServiceControl> controls;
};

Seen seen;

void
record_control(VqServiceControl c)
{
	std::lock_guard<std::mutex> guard(seen.lock);

	seen.controls.push_back(c);
	seen.changed.notify_all();
}

/* Sends each control to this process's service and waits until the handler has it. */
void
controls_main()
{
	EXPECT_TRUE(vq_service_dispatching());
	VqServiceStatus s;

	s.state = VqServiceState::start_pending;
	// These two values are set once and reported again with the running state, so the test expects
	// 3 and 6000 in the final status as well.
	s.check_point = 3;
	s.wait_hint_ms = 6000;
	vq_service_report_status(s);
	for (VqServiceControl c : {VqServiceControl::pause, VqServiceControl::resume,
			VqServiceControl::shutdown, VqServiceControl::stop})
	{
		std::unique_lock<std::mutex> guard(seen.lock);
		// Counted before sending, so a control handled before the wait starts still satisfies the
		// predicate.
		size_t		before = seen.controls.size();

		// The handler takes this same lock, so holding it across the send could block the delivery
		// being waited for. Waiting after each send also keeps the controls in the order sent.
		guard.unlock();
		ASSERT_EQ(vq_service_send_control("svc", c), 0);
		guard.lock();
		ASSERT_TRUE(seen.changed.wait_for(guard, std::chrono::milliseconds(vq_test_scaled_ms(5000)),
										  [&] { return seen.controls.size() > before; }));
	}
	vq_service_write_event("Src", VqServiceEventType::error, "two\nlines\n");
	s.state = VqServiceState::running;
	vq_service_report_status(s);
}

TEST_F(ServiceTest, ADispatchedServiceReportsItsStatusAndTakesControlsAsSignals)
{
	// The object is global, so entries from an earlier run in the same process would spoil the
	// comparison below.
	seen.controls.clear();
	EXPECT_EQ(vq_service_dispatch("svc", controls_main, record_control), ENOENT);
	ASSERT_EQ(vq_service_register(record_named("svc")), 0);
	// ESRCH means that the record exists but no process is serving it, unlike the ENOENT above for
	// a name with no record.
	EXPECT_EQ(vq_service_send_control("svc", VqServiceControl::stop), ESRCH);
	/* Outside a dispatch an event goes to syslog only. */
	vq_service_write_event("Src", VqServiceEventType::information, "not kept");

	ASSERT_EQ(vq_service_dispatch("svc", controls_main, record_control), 0);
	EXPECT_FALSE(vq_service_dispatching());
	std::vector<VqServiceControl> want = {VqServiceControl::pause, VqServiceControl::resume,
		VqServiceControl::shutdown, VqServiceControl::stop};

	EXPECT_EQ(seen.controls, want);
	VqServiceStatus s;
	long		pid = 0;

	ASSERT_EQ(vq_service_read_status("svc", &s, &pid), 0);
	EXPECT_EQ(s.state, VqServiceState::running);
	EXPECT_EQ(s.check_point, 3u);
	EXPECT_EQ(s.wait_hint_ms, 6000u);
	// The recorded pid is the test's own, which shows that the dispatch ran the service without
	// starting another process.
	EXPECT_EQ(pid, static_cast<long>(getpid()));
	// The whole file is compared, so this also proves that "not kept" was left out. In the
	// message, the inner newline became a space and the trailing one added no blank line.
	EXPECT_EQ(read_file(registry_ + "/svc.events"), "Src error: two lines\n");
}
}								/* namespace */
