/*
 * libwq_test_support.cpp
 *	  The log capture and the socket-pair session of the socket-layer tests.
 */
#include "libwq_test_support.h"

#include "utils/elog.h"
#include "utils/guc.h"
#include "port/vq_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
// The hook is a bare function pointer with no context argument, so the vector to fill is passed
// through this variable. There is one slot, so only one LogCapture may live at a time; null means
// that no capture is running.
std::vector<LoggedReport> *capture_target = nullptr;

void
capture_hook(ErrorData *edata)
{
	// A report without a text or a hint is stored with an empty string, because a std::string
	// cannot be built from a null pointer.
	if (capture_target != nullptr)
		capture_target->push_back({edata->elevel, edata->sqlerrcode,
								   edata->message != nullptr ? edata->message : "",
								   edata->hint != nullptr ? edata->hint : ""});
	edata->output_to_server = false;
}
}								/* namespace */

LogCapture::LogCapture()
	: saved_hook_(emit_log_hook), saved_log_min_messages_(log_min_messages)
{
	emit_log_hook = capture_hook;
	// The lowest threshold, so that no report is filtered out before it gets to the hook.
	log_min_messages = DEBUG5;
	capture_target = &reports;
}

LogCapture::~LogCapture()
{
	capture_target = nullptr;
	emit_log_hook = saved_hook_;
	log_min_messages = saved_log_min_messages_;
}

std::vector<std::string>
LogCapture::messages() const
{
	std::vector<std::string> result;

	for (const auto &r : reports)
		result.push_back(r.message);
	return result;
}

void
WqSessionTest::SetUp()
{
	SignalLayerTest::SetUp();
	saved_port_ = MyProcPort;
	saved_protocol_ = ClientProtocolVersion;
	saved_dest_ = whereToSendOutput;
	whereToSendOutput = DestNone;
	ClientProtocolVersion = VQ_PROTOCOL(3, 0);
	reconnect();
}

void
WqSessionTest::reconnect()
{
	// Both ends start as -1, so the first call, made by SetUp, has nothing to close; a later call
	// drops the old pair first and leaks no descriptor.
	if (sv_[0] >= 0)
	{
		close(sv_[0]);
		close(sv_[1]);
	}
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
	memset(&port_, 0, sizeof(port_));
	port_.client_socket = sv_[0];
	MyProcPort = &port_;
	vqwin32_noblock = false;
	wq_init();
}

void
WqSessionTest::TearDown()
{
	wq_endmsgread();
	wq_comm_reset();
	MyProcPort = saved_port_;
	wq_discard_captured_output();
	close(sv_[0]);
	close(sv_[1]);
	sv_[0] = sv_[1] = -1;
	vqwin32_noblock = false;
	ClientProtocolVersion = saved_protocol_;
	whereToSendOutput = saved_dest_;
	ClientConnectionLost = false;
	InterruptPending = false;
	SignalLayerTest::TearDown();
}

void
WqSessionTest::client_sends(const std::string &bytes, bool then_close)
{
	size_t		done = 0;

	// A write may take fewer bytes than offered. Nobody reads the other end meanwhile, so an input
	// larger than the socket buffer would block here.
	while (done < bytes.size())
	{
		ssize_t		n = write(sv_[1], bytes.data() + done, bytes.size() - done);

		ASSERT_GT(n, 0) << "the socket pair takes the whole test input";
		done += static_cast<size_t>(n);
	}
	// Only the sending half ends: the session sees end of file, while its replies can still be
	// read from this end.
	if (then_close)
		shutdown(sv_[1], SHUT_WR);
}

std::string
WqSessionTest::client_receives(int timeout_ms)
{
	std::string result;
	char		buf[65536];

	for (;;)
	{
		struct pollfd pfd = {sv_[1], POLLIN, 0};

		// The full timeout applies only until the first bytes arrive. After that the poll does not
		// wait, so the loop drains what is queued and returns.
		if (poll(&pfd, 1, result.empty() ? timeout_ms : 0) <= 0)
			break;

		ssize_t		n = recv(sv_[1], buf, sizeof(buf), MSG_DONTWAIT);

		if (n <= 0)
			break;
		result.append(buf, static_cast<size_t>(n));
	}
	return result;
}

std::string
length_word(uint32 length)
{
	std::string w(4, '\0');

	// The cast keeps the low eight bits of each shift: 0x00000107 becomes 00 00 01 07.
	w[0] = static_cast<char>(length >> 24);
	w[1] = static_cast<char>(length >> 16);
	w[2] = static_cast<char>(length >> 8);
	w[3] = static_cast<char>(length);
	return w;
}
