/*
 * vq_test_session.cpp
 *	  A session over a socketpair, driven by the test (see vq_test_session.h).
 */
#include "vortaq.h"

#include "vq_test_session.h"

#include "libwq/libwq-be.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/palloc.h"
#include "utils/timestamp.h"
#include "vq_test_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
/*
 * argv: the data directory, the log path, the session's socket, then the
 * switches for VortaqMain.  Becomes the session; never returns.
 */
VQ_TEST_CHILD(vq_test_session_child)
{
	CHILD_CHECK(argc >= 4);
	const int	log_fd = open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0600);

	CHILD_CHECK(log_fd >= 0);
	CHILD_CHECK(dup2(log_fd, 2) == 2);
	(void) close(log_fd);

	const int	sock = atoi(argv[3]);
	Port	   *port = static_cast<Port *>(palloc0(sizeof(Port)));

	port->client_socket = sock;
	port->protocol_version = VQ_PROTOCOL(3, 0);
	port->requested_database = pstrdup("template1");
	port->requested_user = pstrdup("vqsuper");
	port->peer_host_text = pstrdup("");
	port->peer_port_text = pstrdup("");
	port->connected_at = GetCurrentTimestamp();
	MyProcPort = port;
	ClientProtocolVersion = VQ_PROTOCOL(3, 0);
	whereToSendOutput = DestRemote;
	IsUnderVqmaster = false;
	wq_init();

	/*
	 * As the program entry does: the child starts with every signal blocked
	 * in the kernel, and only the signal layer unblocks them, so that a
	 * cancel or termination sent to the session reaches it.
	 */
	vqwin32_signal_initialize();

	/* The program name the session finds its own executable by. */
	static char exe[MAXVQPATH];
	const ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe) - 1);

	CHILD_CHECK(len > 0);
	exe[len] = '\0';

	std::vector<char *> args = {exe, const_cast<char *>("-D"), argv[1]};

	for (int i = 4; i < argc; i++)
		args.push_back(argv[i]);
	args.push_back(const_cast<char *>("template1"));
	args.push_back(nullptr);
	VortaqMain(static_cast<int>(args.size()) - 1, args.data(), nullptr, "vqsuper");
}

int32_t
be32(const char *p)
{
	const auto *u = reinterpret_cast<const unsigned char *>(p);

	return static_cast<int32_t>((uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3]);
}
}								/* namespace */

VqTestSession::~VqTestSession()
{
	if (fd_ >= 0)
		(void) close(fd_);
	if (pid_ > 0)
		(void) vq_test_wait_child(pid_, 20000);
}

bool
VqTestSession::start(const std::string &datadir, const std::string &log_path,
					 const std::vector<std::string> &extra_args)
{
	int			pair[2];

	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
	{
		ADD_FAILURE() << "socketpair: " << strerror(errno);
		return false;
	}

	std::vector<std::string> args = {datadir, log_path, std::to_string(pair[1])};

	args.insert(args.end(), extra_args.begin(), extra_args.end());
	pid_ = vq_test_start_child("vq_test_session_child", args, {pair[1]});
	(void) close(pair[1]);
	fd_ = pair[0];
	if (pid_ < 0)
	{
		ADD_FAILURE() << "could not start the session child: " << strerror(errno);
		return false;
	}
	return true;
}

void
VqTestSession::send_raw(const std::string &bytes)
{
	size_t		done = 0;

	while (done < bytes.size())
	{
		const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);

		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
		{
			ADD_FAILURE() << "writing to the session: " << strerror(errno);
			return;
		}
		done += static_cast<size_t>(n);
	}
}

void
VqTestSession::send(char type, const std::string &body)
{
	const uint32_t len = static_cast<uint32_t>(body.size() + 4);
	std::string bytes(1, type);

	bytes += static_cast<char>(len >> 24);
	bytes += static_cast<char>(len >> 16);
	bytes += static_cast<char>(len >> 8);
	bytes += static_cast<char>(len);
	bytes += body;
	send_raw(bytes);
}

void
VqTestSession::send_query(const std::string &sql)
{
	send('Q', sql + std::string(1, '\0'));
}

bool
VqTestSession::read_bytes(char *to, size_t n, int timeout_ms)
{
	const long	deadline = vq_test_deadline(timeout_ms);
	size_t		done = 0;

	while (done < n)
	{
		if (vq_test_wait_readable_until(fd_, deadline) != 1)
			return false;

		const ssize_t got = ::read(fd_, to + done, n - done);

		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return false;
		done += static_cast<size_t>(got);
	}
	return true;
}

bool
VqTestSession::read(VqTestMessage *msg, int timeout_ms)
{
	char		head[5];

	if (!read_bytes(head, 5, timeout_ms))
		return false;

	const int32_t len = be32(head + 1);

	if (len < 4)
		return false;
	msg->type = head[0];
	msg->body.assign(static_cast<size_t>(len - 4), '\0');
	return read_bytes(msg->body.data(), msg->body.size(), timeout_ms);
}

std::vector<VqTestMessage>
VqTestSession::read_until_ready(int timeout_ms)
{
	std::vector<VqTestMessage> out;
	VqTestMessage msg;

	while (read(&msg, timeout_ms))
	{
		out.push_back(msg);
		if (msg.type == 'Z')
			break;
	}
	return out;
}

std::vector<VqTestMessage>
VqTestSession::read_to_end(int timeout_ms)
{
	std::vector<VqTestMessage> out;
	VqTestMessage msg;

	while (read(&msg, timeout_ms))
		out.push_back(msg);
	return out;
}

int
VqTestSession::close_and_wait(int timeout_ms)
{
	if (fd_ >= 0)
	{
		(void) close(fd_);
		fd_ = -1;
	}
	const int	status = vq_test_wait_child(pid_, timeout_ms);

	pid_ = -1;
	return vq_test_exit_code(status);
}

int
VqTestSession::finish(int timeout_ms)
{
	if (fd_ >= 0)
		send('X', "");
	return close_and_wait(timeout_ms);
}

std::string
vq_test_command_tag(const VqTestMessage &msg)
{
	return std::string(msg.body.c_str());
}

std::string
vq_test_error_field(const VqTestMessage &msg, char code)
{
	size_t		pos = 0;

	while (pos < msg.body.size() && msg.body[pos] != '\0')
	{
		const char	field = msg.body[pos++];
		const size_t end = msg.body.find('\0', pos);

		if (end == std::string::npos)
			break;
		if (field == code)
			return msg.body.substr(pos, end - pos);
		pos = end + 1;
	}
	return "";
}

std::vector<std::string>
vq_test_row_values(const VqTestMessage &msg)
{
	/* int16 column count, then per column an int32 length (-1: null) and the bytes */
	std::vector<std::string> values;
	const std::string &b = msg.body;

	if (msg.type != 'D' || b.size() < 2)
		return values;

	const int	count = (static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]);
	size_t		pos = 2;

	for (int i = 0; i < count; i++)
	{
		if (pos + 4 > b.size())
			return {};

		const int32_t len = be32(b.data() + pos);

		pos += 4;
		if (len < 0)
		{
			values.push_back("NULL");
			continue;
		}
		if (pos + static_cast<size_t>(len) > b.size())
			return {};
		values.push_back(b.substr(pos, static_cast<size_t>(len)));
		pos += static_cast<size_t>(len);
	}
	return values;
}

std::string
vq_test_summary(const std::vector<VqTestMessage> &msgs, bool skip_parameter_status)
{
	std::string out;

	for (const VqTestMessage &m : msgs)
	{
		if (skip_parameter_status && m.type == 'S')
			continue;
		if (!out.empty())
			out += ' ';
		out += m.type;
		if (m.type == 'C')
			out += " \"" + vq_test_command_tag(m) + "\"";
		else if (m.type == 'E' || m.type == 'N')
			out += " " + vq_test_error_field(m, 'C') + " \"" + vq_test_error_field(m, 'M') + "\"";
		else if (m.type == 'Z' && !m.body.empty())
			out += std::string(":") + m.body[0];
	}
	return out;
}
