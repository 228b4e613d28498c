/*
 * delivery_test.cpp
 *	  Where a report's text and CSV line go: the console, the collector's
 *	  pipe as chunks, or (in the collector itself) its log files; and how a
 *	  message is cut into chunks.
 */
#include "log_test_support.h"

using namespace logtest;

namespace
{

using PipeChunkTest = LogFixture;

/* A LOG report whose text ("LOG:  " + message + "\n") is exactly n bytes. */
ErrorData
report_of_text_length(std::string &storage, size_t n)
{
	storage.assign(n - 7, 'x');
	for (size_t i = 0; i < storage.size(); i++)
		storage[i] = (char) ('a' + i % 26);
	return make_report(LOG, storage.c_str());
}

TEST_F(PipeChunkTest, TextIsCutAtFullChunks)
{
	const struct
	{
		size_t		text_length;
		std::vector<std::pair<char, size_t>> chunks;	/* marker, bytes on the wire */
	}			cases[] = {
		{8, {{'t', 17}}},
		{503, {{'t', 512}}},
		{504, {{'f', 512}, {'t', 10}}},
		{1006, {{'f', 512}, {'t', 512}}},
		{1500, {{'f', 512}, {'f', 512}, {'t', 9 + 494}}},
	};

	redirection_done = true;
	for (const auto &c : cases)
	{
		SCOPED_TRACE("text of " + std::to_string(c.text_length) + " bytes");
		std::string message;
		ErrorData	e = report_of_text_length(message, c.text_length);
		std::string raw = emit(e);
		std::vector<Chunk> chunks = parse_chunks(raw);

		ASSERT_EQ(chunks.size(), c.chunks.size());
		std::string joined;

		for (size_t i = 0; i < chunks.size(); i++)
		{
			EXPECT_EQ(chunks[i].marker, c.chunks[i].first) << "chunk " << i;
			EXPECT_EQ(chunks[i].wire_size, c.chunks[i].second) << "chunk " << i;
			EXPECT_EQ(chunks[i].pid, MyProcPid);
			joined += chunks[i].data;
		}
		EXPECT_EQ(raw.size(), [&] {
			size_t		total = 0;

			for (const auto &[marker, size] : c.chunks)
				total += size;
			return total;
		}());
		EXPECT_EQ(joined, "LOG:  " + message + "\n");
	}
}

TEST_F(PipeChunkTest, CsvLinesUseCapitalMarkers)
{
	std::string message;
	ErrorData	e = report_of_text_length(message, 900);

	redirection_done = true;
	Log_destination = LOG_DESTINATION_CSVLOG;
	std::vector<Chunk> chunks = parse_chunks(emit(e));

	ASSERT_EQ(chunks.size(), 2u);
	EXPECT_EQ(chunks[0].marker, 'F');
	EXPECT_EQ(chunks[0].len, PIPE_MAX_PAYLOAD);
	EXPECT_EQ(chunks[1].marker, 'T');

	std::vector<CsvField> f = split_csv_line(chunks[0].data + chunks[1].data);

	ASSERT_EQ(f.size(), 23u);
	EXPECT_EQ(f[13], Q(message));
}

/* Which forms of a report reach which place, for each configuration. */
class RoutingTest : public LogFixture
{
protected:
	void SetUp() override
	{
		LogFixture::SetUp();
		syslog_file_ = tmpfile();
		csvlog_file_ = tmpfile();
		saved_syslog_ = syslogFile;
		saved_csvlog_ = csvlogFile;
		syslogFile = syslog_file_;
		csvlogFile = csvlog_file_;
	}

	void TearDown() override
	{
		syslogFile = saved_syslog_;
		csvlogFile = saved_csvlog_;
		fclose(syslog_file_);
		fclose(csvlog_file_);
		LogFixture::TearDown();
	}

	/*
	 * Describes what reached a place: "" nothing, "text" the plain text as
	 * is, "csv" a bare CSV line, or the markers of the pipe messages ("t",
	 * "T", "tT").
	 */
	static std::string describe(const std::string &raw, bool as_chunks)
	{
		if (raw.empty())
			return "";
		if (raw == kText)
			return "text";
		if (!as_chunks)
			return split_csv_line(raw).size() == 23 ? "csv" : "other: " + raw;

		std::string markers;

		for (const Message &m : reassemble(parse_chunks(raw)))
		{
			if (m.marker == 't' && m.text != kText)
				return "other text: " + m.text;
			if (m.marker == 'T' && split_csv_line(m.text).size() != 23)
				return "other csv: " + m.text;
			markers += m.marker;
		}
		return markers;
	}

	static std::string file_contents(FILE *f)
	{
		std::string out;
		char		buf[4096];
		size_t		n;

		fflush(f);
		rewind(f);
		while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
			out.append(buf, n);
		rewind(f);
		if (ftruncate(fileno(f), 0) != 0)
			ADD_FAILURE() << "ftruncate failed";
		return out;
	}

	static constexpr const char *kText = "NOTICE:  routed\n";

	FILE	   *syslog_file_ = nullptr;
	FILE	   *csvlog_file_ = nullptr;

private:
	FILE	   *saved_syslog_ = nullptr;
	FILE	   *saved_csvlog_ = nullptr;
};

TEST_F(RoutingTest, Destinations)
{
	constexpr int kStderr = LOG_DESTINATION_STDERR;
	constexpr int kCsv = LOG_DESTINATION_CSVLOG;
	constexpr int kEvent = LOG_DESTINATION_EVENTLOG;
	const struct
	{
		int			destination;
		DestKind	output;
		bool		redirected;
		bool		collector;
		const char *on_stderr;
		const char *in_plain_file;
		const char *in_csv_file;
	}			cases[] = {
		{kStderr, DestNone, false, false, "text", "", ""},
		{kStderr, DestNone, true, false, "t", "", ""},
		/* CSV logging before the collector runs still shows the text */
		{kCsv, DestNone, false, false, "text", "", ""},
		{kCsv, DestNone, true, false, "T", "", ""},
		{kStderr | kCsv, DestNone, false, false, "text", "", ""},
		{kStderr | kCsv, DestNone, true, false, "tT", "", ""},
		{kCsv, DestDebug, false, false, "text", "", ""},
		{0, DestDebug, false, false, "text", "", ""},
		{0, DestDebug, true, false, "t", "", ""},
		{0, DestNone, false, false, "", "", ""},
		{kEvent, DestNone, false, false, "", "", ""},
		{kEvent | kStderr, DestNone, true, false, "t", "", ""},
		/* the collector writes its own reports into its files */
		{kStderr | kCsv, DestNone, true, true, "text", "text", "csv"},
		{kCsv, DestNone, true, true, "", "text", "csv"},
		{0, DestNone, true, true, "", "text", ""},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE("destination " + std::to_string(c.destination) + ", output " +
					 std::to_string((int) c.output) + (c.redirected ? ", redirected" : "") +
					 (c.collector ? ", in the collector" : ""));
		Log_destination = c.destination;
		whereToSendOutput = c.output;
		redirection_done = c.redirected;
		am_syslogger = c.collector;

		ErrorData	e = make_report(NOTICE, "routed");

		EXPECT_EQ(describe(emit(e), c.redirected && !c.collector), c.on_stderr);
		EXPECT_EQ(describe(file_contents(syslog_file_), false), c.in_plain_file);
		EXPECT_EQ(describe(file_contents(csvlog_file_), false), c.in_csv_file);
	}
}

}								/* namespace */
