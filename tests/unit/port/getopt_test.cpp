/*
 * getopt_test.cpp
 *	  Command-line option parsing: short options, long options, and the
 *	  process-wide scan state.
 *
 * Each case runs a whole scan and compares a trace of the results: for every
 * call the returned value ('a', '?', ':', 0 or -1), "=" and the argument when
 * one was set, and "@" with vq_optind afterwards; plus what was printed to
 * standard error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/vq_getopt.h"

namespace
{

/* An argument vector with "prog" as argv[0], kept alive for the scan. */
class ArgVector
{
public:
	explicit ArgVector(const std::vector<std::string> &args)
	{
		storage_.push_back("prog");
		storage_.insert(storage_.end(), args.begin(), args.end());
		for (std::string &s : storage_)
			pointers_.push_back(s.data());
		pointers_.push_back(nullptr);
	}

	int			argc() const { return static_cast<int>(storage_.size()); }
	char	   *const *argv() const { return pointers_.data(); }

	/* The vector's texts in their current order. */
	std::vector<std::string> contents() const
	{
		std::vector<std::string> out;

		for (int i = 0; i < argc(); i++)
			out.push_back(pointers_[i]);
		return out;
	}

private:
	std::vector<std::string> storage_;
	std::vector<char *> pointers_;
};

std::string
describe_result(int r)
{
	if (r == -1)
		return "-1";
	if (r == 0)
		return "0";
	std::string s(1, static_cast<char>(r));

	if (vq_optarg != nullptr)
		s += "=" + std::string(vq_optarg);
	return s;
}

/* Runs calls until -1 (and at most 20), returning the trace and stderr. */
template <typename Next>
std::pair<std::string, std::string>
scan(Next next)
{
	std::string trace;

	testing::internal::CaptureStderr();
	for (int calls = 0; calls < 20; calls++)
	{
		vq_optarg = nullptr;
		int			r = next();

		if (!trace.empty())
			trace += " ";
		trace += describe_result(r) + "@" + std::to_string(vq_optind);
		if (r == -1)
			break;
	}
	return {trace, testing::internal::GetCapturedStderr()};
}

class GetoptTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		vq_optind = 1;
		vq_opterr = 1;
	}
};

struct ShortCase
{
	const char *optstring;
	std::vector<std::string> args;
	const char *trace;
	const char *errors;
};

TEST_F(GetoptTest, ShortOptions)
{
	const ShortCase cases[] = {
		/* Clusters, and an argument from the next element or the cluster. */
		{"ab:", {"-ab", "x"}, "a@1 b=x@3 -1@3", ""},
		{"ab:", {"-bx"}, "b=x@2 -1@2", ""},
		{"ab:", {"-b", "--"}, "b=--@3 -1@3", ""},
		{"ab:", {"-b", ""}, "b=@3 -1@3", ""},
		{"ab:", {"-a", "-a"}, "a@2 a@3 -1@3", ""},
		/* Ends of the options: "--" is consumed, "-" and operands are not. */
		{"ab:", {"--", "-a"}, "-1@2", ""},
		{"ab:", {"-", "-a"}, "-1@1", ""},
		{"ab:", {"file", "-a"}, "-1@1", ""},
		{"ab:", {"-a", "file", "-b", "x"}, "a@2 -1@2", ""},
		{"ab:", {}, "-1@1", ""},
		/* An unrecognised "-" inside a cluster ends the options in place. */
		{"ab:", {"---"}, "-1@1", ""},
		{"ab:", {"-a-"}, "a@1 -1@1", ""},
		/* Unknown options, alone and inside a cluster; ':' is never an option. */
		{"ab:", {"-c"}, "?@2 -1@2", "illegal option -- c\n"},
		{"ab:", {"-ca"}, "?@1 a@2 -1@2", "illegal option -- c\n"},
		{"ab:", {"-a:"}, "a@1 ?@2 -1@2", "illegal option -- :\n"},
		/* A missing argument. */
		{"ab:", {"-b"}, "?@2 -1@2", "option requires an argument -- b\n"},
		{"ab:", {"-ab"}, "a@1 ?@2 -1@2", "option requires an argument -- b\n"},
		/* A leading ':' silences the messages and reports ':' for a missing argument. */
		{":ab:", {"-a", "-b"}, "a@2 :@3 -1@3", ""},
		{":ab:", {"-c", "-b"}, "?@2 :@3 -1@3", ""},
		{":ab:", {"-bx", "-a"}, "b=x@2 a@3 -1@3", ""},
	};

	for (const ShortCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "optstring \"" << c.optstring << "\", case "
										<< (&c - cases));
		ArgVector	av(c.args);
		std::vector<std::string> before = av.contents();

		vq_optind = 1;
		auto		[trace, errors] =
			scan([&] { return vq_getopt(av.argc(), av.argv(), c.optstring); });

		EXPECT_EQ(trace, c.trace);
		EXPECT_EQ(errors, c.errors);
		/* The vector is never reordered. */
		EXPECT_EQ(av.contents(), before);
	}
}

TEST_F(GetoptTest, OpterrZeroSilencesMessages)
{
	ArgVector	av({"-c", "-b"});

	vq_opterr = 0;
	auto		[trace, errors] = scan([&] { return vq_getopt(av.argc(), av.argv(), "ab:"); });

	EXPECT_EQ(trace, "?@2 ?@3 -1@3");
	EXPECT_EQ(vq_optopt, 'b');
	EXPECT_EQ(errors, "");
}

TEST_F(GetoptTest, RescanAfterStoppingInsideACluster)
{
	/* Stop after "a" of "-ab", then scan another vector from the start. */
	ArgVector	first({"-ab"});

	ASSERT_EQ(vq_getopt(first.argc(), first.argv(), "ab"), 'a');

	ArgVector	second({"-a"});

	vq_optind = 1;
	EXPECT_EQ(vq_getopt(second.argc(), second.argv(), "ab"), 'a');
	EXPECT_EQ(vq_getopt(second.argc(), second.argv(), "ab"), -1);
	EXPECT_EQ(vq_optind, 2);
}

int			long_flag;

const struct vq_option kLongOptions[] = {
	{"port", vq_required_argument, nullptr, 'p'},
	{"portal", vq_no_argument, nullptr, 'P'},
	{"verbose", vq_no_argument, &long_flag, 7},
	{"help", vq_no_argument, nullptr, 'h'},
	{"level", 2, nullptr, 'l'},	/* any non-zero value means "required" */
	{nullptr, 0, nullptr, 0},
};

TEST_F(GetoptTest, LongOptions)
{
	const ShortCase cases[] = {
		/* Both forms of an argument; names must match in full. */
		{"p:vh", {"--port=5"}, "p=5@2 -1@2", ""},
		{"p:vh", {"--port", "5"}, "p=5@3 -1@3", ""},
		{"p:vh", {"--port="}, "p=@2 -1@2", ""},
		{"p:vh", {"--port=a=b"}, "p=a=b@2 -1@2", ""},
		{"p:vh", {"--portal"}, "P@2 -1@2", ""},
		{"p:vh", {"--level", "3"}, "l=3@3 -1@3", ""},
		{"p:vh", {"--por"}, "?@2 -1@2", "prog: illegal option -- por\n"},
		{"p:vh", {"--ports"}, "?@2 -1@2", "prog: illegal option -- ports\n"},
		{"p:vh", {"--bogus=1"}, "?@2 -1@2", "prog: illegal option -- bogus=1\n"},
		{"p:vh", {"---"}, "?@2 -1@2", "prog: illegal option -- -\n"},
		/* A value given to an option that takes none is ignored. */
		{"p:vh", {"--help=yes"}, "h@2 -1@2", ""},
		/* A missing argument. */
		{"p:vh", {"--port"}, "?@2 -1@2", "prog: option requires an argument -- port\n"},
		{":p:", {"--port"}, ":@2 -1@2", ""},
		{":p:", {"--nope", "--port=1"}, "?@2 p=1@3 -1@3", ""},
		/* Short options through the long routine, with its own messages. */
		{"p:vh", {"-hp5", "-p", "6"}, "h@1 p=5@2 p=6@4 -1@4", ""},
		{"p:vh", {"-x"}, "?@2 -1@2", "prog: illegal option -- x\n"},
		{"p:vh", {"-p"}, "?@2 -1@2", "prog: option requires an argument -- p\n"},
		{"p:vh", {"-h-"}, "h@1 ?@2 -1@2", "prog: illegal option -- -\n"},
		{":p:", {"-x", "-p"}, "?@2 :@3 -1@3", ""},
		/* Ends of the options. */
		{"p:vh", {"--", "--port=1"}, "-1@2", ""},
		{"p:vh", {"-", "--port=1"}, "-1@1", ""},
		{"p:vh", {"file", "--port=1"}, "-1@1", ""},
		{"p:vh", {"-h", "file", "--help"}, "h@2 -1@2", ""},
	};

	for (const ShortCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "optstring \"" << c.optstring << "\", case "
										<< (&c - cases));
		ArgVector	av(c.args);
		std::vector<std::string> before = av.contents();

		vq_optind = 1;
		auto		[trace, errors] = scan([&] {
			return vq_getopt_long(av.argc(), av.argv(), c.optstring, kLongOptions, nullptr);
		});

		EXPECT_EQ(trace, c.trace);
		EXPECT_EQ(errors, c.errors);
		EXPECT_EQ(av.contents(), before);
	}
}

TEST_F(GetoptTest, LongOptionFlagAndIndex)
{
	ArgVector	av({"--verbose", "--help"});
	int			index = -1;

	long_flag = 0;
	EXPECT_EQ(vq_getopt_long(av.argc(), av.argv(), "", kLongOptions, &index), 0);
	EXPECT_EQ(long_flag, 7);
	EXPECT_EQ(index, 2);
	EXPECT_EQ(vq_optarg, nullptr);

	EXPECT_EQ(vq_getopt_long(av.argc(), av.argv(), "", kLongOptions, &index), 'h');
	EXPECT_EQ(index, 3);
	EXPECT_EQ(vq_getopt_long(av.argc(), av.argv(), "", kLongOptions, &index), -1);
	EXPECT_EQ(vq_optind, 3);
}

}	/* namespace */
