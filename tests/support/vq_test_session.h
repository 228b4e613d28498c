/*
 * vq_test_session.h
 *	  A session process whose client is the test: the session loop runs in a
 *	  test child over one end of a socketpair as a remote client's session
 *	  under protocol 3.0, without a supervisor and without a start-up
 *	  packet, and the test writes message bytes to the other end and reads
 *	  what the session answers.  The same message sequences later run over
 *	  TCP against the server.
 *
 * The child becomes a stand-alone server over a data directory made by
 * vq_test_make_datadir, opens template1 as vqsuper and enters VortaqMain
 * with its destination set to the client.  Its first messages are
 * BackendKeyData ('K'), the parameter statuses ('S') and ReadyForQuery.
 * Its log (standard error) goes to the log path given at the start.
 */
#ifndef VQ_TEST_SESSION_H
#define VQ_TEST_SESSION_H

#include <sys/types.h>

#include <string>
#include <vector>

/* One message of the session: its type byte and its body. */
struct VqTestMessage
{
	char		type;
	std::string body;
};

class VqTestSession
{
public:
	VqTestSession() = default;
	~VqTestSession();
	VqTestSession(const VqTestSession &) = delete;
	VqTestSession &operator=(const VqTestSession &) = delete;

	/*
	 * Starts the session over datadir; extra_args go to VortaqMain before
	 * the database name (switches such as "-c", "work_mem=64").  False,
	 * after a failed expectation, when the child could not be started.
	 */
	bool		start(const std::string &datadir, const std::string &log_path,
					  const std::vector<std::string> &extra_args = {});

	/* One message: the type byte, the body length plus 4 (big-endian int32), the body. */
	void		send(char type, const std::string &body);
	/* A 'Q' message: the text and its terminator. */
	void		send_query(const std::string &sql);
	/* Bytes as they are (half a message, a bad length word). */
	void		send_raw(const std::string &bytes);

	/* Reads one message; false at end of input, on a broken message or when the time runs out. */
	bool		read(VqTestMessage *msg, int timeout_ms = 20000);
	/* Reads messages up to and including ReadyForQuery (or to end of input). */
	std::vector<VqTestMessage> read_until_ready(int timeout_ms = 20000);
	/* Reads every message up to end of input. */
	std::vector<VqTestMessage> read_to_end(int timeout_ms = 20000);

	/* Sends Terminate, closes the test's end and returns the child's exit code (-1: killed). */
	int			finish(int timeout_ms = 20000);
	/* Closes the test's end without a Terminate and returns the child's exit code. */
	int			close_and_wait(int timeout_ms = 20000);

	pid_t		pid() const { return pid_; }
	int			fd() const { return fd_; }

private:
	bool		read_bytes(char *to, size_t n, int timeout_ms);

	pid_t		pid_ = -1;
	int			fd_ = -1;
};

/* A CommandComplete's tag, or the text of an ErrorResponse/NoticeResponse field code ('M', 'C', 'S'). */
std::string vq_test_command_tag(const VqTestMessage &msg);
std::string vq_test_error_field(const VqTestMessage &msg, char code);

/* The columns of a DataRow ('D') as texts, "NULL" for a null; empty for a broken row. */
std::vector<std::string> vq_test_row_values(const VqTestMessage &msg);

/*
 * The messages in one compact line for comparisons: each type letter,
 * followed for 'C' by the tag in quotes, for 'E' and 'N' by the SQLSTATE
 * and message in quotes, for 'Z' by the status letter; messages separated
 * by spaces; ParameterStatus messages are left out unless asked for.
 */
std::string vq_test_summary(const std::vector<VqTestMessage> &msgs, bool skip_parameter_status = true);

#endif							/* VQ_TEST_SESSION_H */
