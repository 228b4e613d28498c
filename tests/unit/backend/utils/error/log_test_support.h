/*
 * log_test_support.h
 *	  Shared helpers of the server-log tests: capturing descriptor 2 through
 *	  a pipe, decoding the collector's chunk format, splitting CSV lines, and
 *	  a fixture that puts every global the log reads into a known state.
 */
#ifndef VQ_TESTS_LOG_TEST_SUPPORT_H
#define VQ_TESTS_LOG_TEST_SUPPORT_H

/* GoogleTest first, then the project headers. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "vortaq.h"

#include "libwq/libwq-be.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "vqmaster/syslogger.h"

namespace logtest
{

/* Descriptor 2 leads into a pipe while the object lives. */
class StderrCapture
{
public:
	StderrCapture()
	{
		fflush(stderr);
		if (pipe2(fds_, O_CLOEXEC) != 0)
			ADD_FAILURE() << "pipe2 failed";
		saved_ = dup(STDERR_FILENO);
		dup2(fds_[1], STDERR_FILENO);
		fcntl(fds_[0], F_SETFL, O_NONBLOCK);
	}

	~StderrCapture()
	{
		fflush(stderr);
		dup2(saved_, STDERR_FILENO);
		close(saved_);
		close(fds_[0]);
		close(fds_[1]);
	}

	StderrCapture(const StderrCapture &) = delete;
	StderrCapture &operator=(const StderrCapture &) = delete;

	/* Everything written to descriptor 2 since the last call. */
	std::string take()
	{
		std::string out;
		char		buf[4096];
		ssize_t		n;

		fflush(stderr);
		while ((n = read(fds_[0], buf, sizeof(buf))) > 0)
			out.append(buf, (size_t) n);
		return out;
	}

private:
	int			fds_[2] = {-1, -1};
	int			saved_ = -1;
};

/* One chunk as it came out of the pipe. */
struct Chunk
{
	uint16		len;
	int32		pid;
	char		marker;
	std::string data;
	size_t		wire_size;		/* header plus data */
};

/* Decodes raw pipe bytes into chunks; a malformed header fails the test. */
inline std::vector<Chunk>
parse_chunks(const std::string &raw)
{
	std::vector<Chunk> chunks;
	size_t		off = 0;

	while (off < raw.size())
	{
		if (raw.size() - off < PIPE_HEADER_SIZE)
		{
			ADD_FAILURE() << "truncated chunk header at offset " << off;
			break;
		}
		LogPipeChunk header;

		memcpy(&header, raw.data() + off, PIPE_HEADER_SIZE);
		if (header.nuls[0] != '\0' || header.nuls[1] != '\0' || header.len == 0 ||
			header.len > PIPE_MAX_PAYLOAD ||
			raw.size() - off - PIPE_HEADER_SIZE < header.len)
		{
			ADD_FAILURE() << "malformed chunk at offset " << off;
			break;
		}
		chunks.push_back({header.len, header.pid, header.is_last,
						  raw.substr(off + PIPE_HEADER_SIZE, header.len),
						  PIPE_HEADER_SIZE + header.len});
		off += PIPE_HEADER_SIZE + header.len;
	}
	return chunks;
}

/* The messages carried by a series of chunks, with their final markers. */
struct Message
{
	char		marker;			/* 't' or 'T' */
	std::string text;
};

inline std::vector<Message>
reassemble(const std::vector<Chunk> &chunks)
{
	std::vector<Message> out;
	std::string pending;

	for (const Chunk &c : chunks)
	{
		pending += c.data;
		if (c.marker == 't' || c.marker == 'T')
		{
			out.push_back({c.marker, pending});
			pending.clear();
		}
	}
	EXPECT_TRUE(pending.empty()) << "message without a last chunk";
	return out;
}

/* A CSV field: its text, and whether it was quoted (empty and absent differ). */
struct CsvField
{
	std::string text;
	bool		quoted;

	bool operator==(const CsvField &o) const { return text == o.text && quoted == o.quoted; }
};

inline std::ostream &
operator<<(std::ostream &os, const CsvField &f)
{
	return os << (f.quoted ? "quoted:" : "plain:") << '[' << f.text << ']';
}

inline CsvField
Q(const std::string &text)
{
	return {text, true};
}

inline CsvField
P(const std::string &text)
{
	return {text, false};
}

/* Splits one CSV line (newline included) into its fields. */
inline std::vector<CsvField>
split_csv_line(const std::string &line)
{
	std::vector<CsvField> fields;
	size_t		i = 0;
	size_t		end = line.size();

	EXPECT_TRUE(!line.empty() && line.back() == '\n') << "CSV line must end in a newline";
	if (end > 0 && line[end - 1] == '\n')
		end--;

	for (;;)
	{
		CsvField	f{"", false};

		if (i < end && line[i] == '"')
		{
			f.quoted = true;
			i++;
			for (;;)
			{
				if (i >= end)
				{
					ADD_FAILURE() << "unterminated quoted field in " << line;
					return fields;
				}
				if (line[i] == '"')
				{
					if (i + 1 < end && line[i + 1] == '"')
					{
						f.text += '"';
						i += 2;
						continue;
					}
					i++;
					break;
				}
				f.text += line[i++];
			}
		}
		else
		{
			while (i < end && line[i] != ',')
				f.text += line[i++];
		}
		fields.push_back(f);
		if (i >= end)
			break;
		if (line[i] != ',')
		{
			ADD_FAILURE() << "text after a quoted field in " << line;
			break;
		}
		i++;
	}
	return fields;
}

/* Splits text into lines, each keeping its newline. */
inline std::vector<std::string>
split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	size_t		start = 0;

	while (start < text.size())
	{
		size_t		nl = text.find('\n', start);

		if (nl == std::string::npos)
			nl = text.size() - 1;
		lines.push_back(text.substr(start, nl - start + 1));
		start = nl + 1;
	}
	return lines;
}

/*
 * Makes this look like a new process (as after fork): a process id never
 * used before in this run, which restarts the log's per-process counters.
 */
inline void
new_process()
{
	static int	last_pid = 4000;

	MyProcPid = ++last_pid;
}

/* A report built by hand, as EmitErrorReport would hand it over. */
inline ErrorData
make_report(int level, const char *message)
{
	ErrorData	e;

	memset(&e, 0, sizeof(e));
	e.elevel = level;
	e.output_to_server = true;
	e.sqlerrcode = level >= ERROR ? ERRCODE_INTERNAL_ERROR : 0;
	e.message = const_cast<char *>(message);
	return e;
}

inline char *
txt(const char *s)
{
	return const_cast<char *>(s);
}

/*
 * Puts the log's inputs into a known state and restores them afterwards.
 * Every test gets a process id of its own, which restarts the line
 * counters and the cached start time.
 */
class LogFixture : public ::testing::Test
{
protected:
	static constexpr time_t kStartTime = 1700000000;	/* 2023-11-14 22:13:20 UTC */

	void SetUp() override
	{
		saved_prefix_ = Log_line_prefix;
		saved_destination_ = Log_destination;
		saved_verbosity_ = Log_error_verbosity;
		saved_appname_ = application_name;
		saved_event_source_ = event_source;
		saved_min_error_statement_ = log_min_error_statement;
		saved_pid_ = MyProcPid;
		saved_start_ = MyStartTime;
		saved_port_ = MyProcPort;
		saved_proc_ = MyProc;
		saved_redirection_ = redirection_done;
		saved_am_syslogger_ = am_syslogger;
		saved_dest_ = whereToSendOutput;
		saved_query_ = debug_query_string;

		new_process();
		MyStartTime = kStartTime;
		Log_line_prefix = nullptr;
		Log_destination = LOG_DESTINATION_STDERR;
		Log_error_verbosity = VQERROR_DEFAULT;
		application_name = nullptr;
		log_min_error_statement = ERROR;
		MyProcPort = nullptr;
		MyProc = nullptr;
		redirection_done = false;
		am_syslogger = false;
		whereToSendOutput = DestNone;
		debug_query_string = nullptr;
	}

	void TearDown() override
	{
		Log_line_prefix = saved_prefix_;
		Log_destination = saved_destination_;
		Log_error_verbosity = saved_verbosity_;
		application_name = saved_appname_;
		event_source = saved_event_source_;
		log_min_error_statement = saved_min_error_statement_;
		MyProcPid = saved_pid_;
		MyStartTime = saved_start_;
		MyProcPort = saved_port_;
		MyProc = saved_proc_;
		redirection_done = saved_redirection_;
		am_syslogger = saved_am_syslogger_;
		whereToSendOutput = saved_dest_;
		debug_query_string = saved_query_;
	}

	/* A client session with every field the log reads. */
	void enter_session(const char *host, const char *port, const char *db,
					   const char *user)
	{
		memset(&port_, 0, sizeof(port_));
		port_.peer_host_text = txt(host);
		port_.peer_port_text = txt(port);
		port_.requested_database = txt(db);
		port_.requested_user = txt(user);
		MyProcPort = &port_;
	}

	/* Sends the report through the log and returns what reached descriptor 2. */
	std::string emit(ErrorData &e)
	{
		send_message_to_server_log(&e);
		return capture_.take();
	}

	void set_prefix(const char *prefix) { Log_line_prefix = txt(prefix); }

	StderrCapture capture_;
	Port		port_;

private:
	char	   *saved_prefix_;
	int			saved_destination_;
	int			saved_verbosity_;
	char	   *saved_appname_;
	char	   *saved_event_source_;
	int			saved_min_error_statement_;
	int			saved_pid_;
	time_t		saved_start_;
	Port	   *saved_port_;
	VQPROC	   *saved_proc_;
	bool		saved_redirection_;
	bool		saved_am_syslogger_;
	DestKind	saved_dest_;
	const char *saved_query_;
};

}								/* namespace logtest */

#endif
