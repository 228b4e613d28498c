/*
 * platform_errors_test.cpp
 *	  errno values for the Windows platform layer's error codes, and the
 *	  reports of the codes the tables do not know.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "c.h"
#include "port/vq_platform_errors.h"
#include "port/vq_report.h"

namespace
{

struct Report
{
	int			level;
	std::string text;
};

std::vector<Report> reports;

void
record_report(int elevel, int, const char *message)
{
	reports.push_back({elevel, message});
}

/* Catches the library's reports for one test. */
class PlatformErrors : public testing::Test
{
protected:
	void SetUp() override
	{
		reports.clear();
		saved_ = vq_port_report_hook;
		vq_port_report_hook = record_report;
	}
	void TearDown() override { vq_port_report_hook = saved_; }

private:
	vq_port_report_hook_type saved_ = nullptr;
};

/* Sets errno through translate for each row's code and expects the row's errno. */
template <typename Code, size_t N>
void
expect_errno(void (*translate)(Code), const std::pair<Code, int> (&rows)[N])
{
	for (const auto &[code, errnum] : rows)
	{
		errno = 0;
		translate(code);
		EXPECT_EQ(errno, errnum) << code;
	}
}

/* errno is EINVAL and the one report caught is text at level. */
void
expect_einval_reported(int level, const std::string &text)
{
	EXPECT_EQ(errno, EINVAL);
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_EQ(reports[0].level, level);
	EXPECT_EQ(reports[0].text, text);
}

}								/* namespace */

TEST_F(PlatformErrors, ErrorCodesMapOntoErrno)
{
	const std::pair<unsigned long, int> cases[] = {
		{1, EINVAL}, {2, ENOENT}, {206, ENOENT}, {4, EMFILE}, {5, EACCES}, {32, EACCES}, {33, EACCES},
		{167, EACCES}, {6, EBADF}, {130, EBADF}, {8, ENOMEM}, {1816, ENOMEM}, {10, E2BIG},
		{11, ENOEXEC}, {17, EXDEV}, {80, EEXIST}, {183, EEXIST}, {89, EAGAIN}, {215, EAGAIN},
		{109, EPIPE}, {112, ENOSPC}, {128, ECHILD}, {129, ECHILD}, {145, ENOTEMPTY},
	};

	expect_errno(_dosmaperr, cases);
	ASSERT_EQ(reports.size(), lengthof(cases));
	EXPECT_EQ(reports[0].level, VQ_REPORT_DEBUG5);
	EXPECT_EQ(reports[0].text, "mapped win32 error code 1 to " + std::to_string(EINVAL));

	/* 0 is no error and no report */
	reports.clear();
	errno = EIO;
	_dosmaperr(0);
	EXPECT_EQ(errno, 0);
	EXPECT_TRUE(reports.empty());

	/* an unknown code is EINVAL, reported at LOG */
	_dosmaperr(99999);
	expect_einval_reported(VQ_REPORT_LOG, "unrecognized win32 error code: 99999");
}

TEST_F(PlatformErrors, AClientProgramSeesOnlyTheUnknownCodes)
{
	vq_port_report_hook = nullptr;
	testing::internal::CaptureStderr();
	_dosmaperr(145);
	EXPECT_EQ(errno, ENOTEMPTY);
	_dosmaperr(7777);
	EXPECT_EQ(errno, EINVAL);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "unrecognized win32 error code: 7777\n");
}

TEST_F(PlatformErrors, SocketErrorsMapOntoNativeErrno)
{
	const std::pair<int, int> cases[] = {
		{10004, EINTR}, {10013, EACCES}, {10024, EMFILE}, {10035, EWOULDBLOCK}, {10038, ENOTSOCK},
		{10041, EPROTONOSUPPORT}, {10043, EPROTONOSUPPORT}, {10045, EOPNOTSUPP}, {10047, EAFNOSUPPORT},
		{10052, ECONNREFUSED}, {10053, ECONNREFUSED}, {10054, ECONNREFUSED}, {10057, ECONNREFUSED},
		{10058, ECONNREFUSED}, {10061, ECONNREFUSED}, {10101, ECONNREFUSED}, {10055, ENOBUFS},
		{10014, EINVAL}, {10022, EINVAL}, {10036, EINVAL}, {10040, EINVAL}, {10044, EINVAL},
		{10050, EINVAL}, {10093, EINVAL}, {10104, EINVAL}, {10105, EINVAL},
	};

	expect_errno(TranslateSocketError, cases);
	EXPECT_TRUE(reports.empty());

	TranslateSocketError(10999);
	expect_einval_reported(VQ_REPORT_NOTICE, "unrecognized win32 socket error code: 10999");
}
