/*
 * libwq_test_support.h
 *	  What the socket-layer tests share: the reports that reached the server
 *	  log (the socket layer reports its failures there only), and a session
 *	  whose client socket is one end of a socket pair.
 */
#ifndef VQ_LIBWQ_TEST_SUPPORT_H
#define VQ_LIBWQ_TEST_SUPPORT_H

#include "vq_test_ipc.h"

#include "libwq/libwq-be.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "tcop/dest.h"

#include <string>
#include <vector>

/* One report that went to the server log. */
struct LoggedReport
{
	int			elevel;
	int			sqlerrcode;
	std::string message;
	std::string hint;
};

/*
 * While it lives, the reports of every level go to `reports` instead of
 * standard error.
 */
class LogCapture
{
public:
	LogCapture();
	~LogCapture();
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	/* The logged messages (texts only), in order. */
	std::vector<std::string> messages() const;

	std::vector<LoggedReport> reports;

private:
	emit_log_hook_type saved_hook_;
	int			saved_log_min_messages_;
};

/*
 * A session process whose client is the far end of a socket pair: the
 * record's socket is one end, client_fd() the other.  wq_init has run;
 * the protocol is 3 unless a test says otherwise.
 */
class WqSessionTest : public SignalLayerTest
{
protected:
	void		SetUp() override;
	void		TearDown() override;

	/* A new socket pair and freshly initialised buffers. */
	void		reconnect();

	int			client_fd() const { return sv_[1]; }

	/* Writes bytes as the client; closes its sending side when asked. */
	void		client_sends(const std::string &bytes, bool then_close = false);

	/* What the client can read within timeout_ms (everything queued on the socket). */
	std::string client_receives(int timeout_ms = 0);

	Port		port_;
	int			sv_[2] = {-1, -1};

private:
	Port	   *saved_port_ = nullptr;
	ProtocolVersion saved_protocol_ = 0;
	DestKind	saved_dest_ = DestNone;
};

/* A protocol-3 length word (big-endian). */
std::string length_word(uint32 length);

#endif							/* VQ_LIBWQ_TEST_SUPPORT_H */
