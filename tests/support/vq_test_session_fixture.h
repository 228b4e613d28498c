/*
 * vq_test_session_fixture.h
 *	  A test whose client is a session (vq_test_session.h) over a fresh copy
 *	  of the run's cluster in a scratch directory of its own: the session
 *	  starts when the test asks, with the settings it appends to the
 *	  configuration file, and is ended with Terminate when the test ends.
 */
#ifndef VQ_TEST_SESSION_FIXTURE_H
#define VQ_TEST_SESSION_FIXTURE_H

#include "vq_test_datadir.h"
#include "vq_test_dirs.h"
#include "vq_test_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class VqSessionFixture : public ::testing::Test
{
protected:
	/* tag names the scratch directory. */
	explicit VqSessionFixture(const char *tag) : tag_(tag) {}

	void SetUp() override
	{
		scratch_ = make_scratch_dir(tag_);
		ASSERT_FALSE(scratch_.empty());
	}
	void TearDown() override
	{
		if (started_)
		{
			EXPECT_EQ(session_.finish(), 0) << log_text();
		}
		remove_scratch_dir(scratch_);
	}

	/*
	 * Starts the session (extra_conf appended to its vortaq.conf) and reads
	 * its start-up messages into startup_, which must end in ReadyForQuery.
	 */
	void start(const std::string &extra_conf = "")
	{
		const std::string datadir = scratch_ + "/data";

		ASSERT_TRUE(vq_test_make_datadir(datadir, extra_conf));
		log_path_ = scratch_ + "/session.log";
		ASSERT_TRUE(session_.start(datadir, log_path_));
		started_ = true;
		startup_ = session_.read_until_ready();
		ASSERT_FALSE(startup_.empty()) << log_text();
		ASSERT_EQ(startup_.back().type, 'Z') << log_text();
	}

	std::string log_text() const { return read_whole_file(log_path_); }

	const char *tag_;
	std::string scratch_;
	std::string log_path_;
	VqTestSession session_;
	std::vector<VqTestMessage> startup_;
	bool		started_ = false;	/* a test that ends the session itself clears it */
};

#endif							/* VQ_TEST_SESSION_FIXTURE_H */
