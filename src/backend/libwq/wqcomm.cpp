/*
 * wqcomm.cpp
 *	  The send side of the client connection: the send buffer, message
 *	  framing, flushing and the COPY OUT state.
 *
 * There is no client socket yet: queued output is kept in a buffer of the
 * C heap and wq_flush only records how much of it has been "sent", so that
 * the messages the server would send can be read back (wq_captured_output).
 * The buffer is outside the memory contexts because the error reporter
 * queues messages while ErrorContext is being reset; a buffer that cannot
 * grow makes the send fail, as a broken connection would.
 */
#include "vortaq.h"

#include "libwq/libwq.h"
#include "libwq/libwq-be.h"

ProtocolVersion ClientProtocolVersion = 0;
Port	   *MyProcPort = nullptr;

namespace
{
char	   *send_buffer = nullptr;
Size		send_capacity = 0;
Size		send_end = 0;		/* end of the queued data */
Size		send_flushed = 0;	/* bytes "sent" so far */

/* Set while a send routine runs: a report raised meanwhile queues nothing. */
bool		wq_busy = false;

/* Set while a COPY OUT data stream is being sent. */
bool		copy_out_active = false;

/* Old-protocol end of COPY data, sent when a COPY OUT is aborted. */
constexpr char copy_out_abort_terminator[] = "\n\n\\.\n";

int
append_output(const char *bytes, Size length)
{
	if (length > send_capacity - send_end)
	{
		Size		needed;
		Size		capacity = send_capacity > 0 ? send_capacity : 8192;

		if (__builtin_add_overflow(send_end, length, &needed))
			return -1;
		while (capacity < needed)
		{
			if (__builtin_mul_overflow(capacity, 2, &capacity))
				return -1;
		}
		char	   *grown = static_cast<char *>(realloc(send_buffer, capacity));

		if (grown == nullptr)
			return -1;
		send_buffer = grown;
		send_capacity = capacity;
	}
	if (length > 0)
		memcpy(send_buffer + send_end, bytes, length);
	send_end += length;
	return 0;
}
}

/* stand-in [wq-socket] until the client socket layer */
int
wq_putmessage(char msgtype, const char *body, size_t length)
{
	if (copy_out_active || wq_busy)
		return 0;
	wq_busy = true;

	int			result = 0;

	if (msgtype != '\0')
		result = append_output(&msgtype, 1);
	if (result == 0 && VQ_PROTOCOL_MAJOR(ClientProtocolVersion) >= 3)
	{
		uint32		framed;

		if (length > UINT32_MAX - 4)
			result = -1;
		else
		{
			framed = static_cast<uint32>(length) + 4;
			const char	word[4] = {
				static_cast<char>(framed >> 24), static_cast<char>(framed >> 16),
				static_cast<char>(framed >> 8), static_cast<char>(framed)};

			result = append_output(word, sizeof(word));
		}
	}
	if (result == 0)
		result = append_output(body, length);
	wq_busy = false;
	return result;
}

int
wq_flush(void)
{
	if (wq_busy)
		return 0;
	send_flushed = send_end;
	return 0;
}

void
wq_startcopyout(void)
{
	copy_out_active = true;
}

void
wq_endcopyout(bool errorAbort)
{
	if (!copy_out_active)
		return;
	/*
	 * Under protocol 3 the client learns of the abort from the error message
	 * itself; raw terminator bytes would break its message framing.
	 */
	if (errorAbort && VQ_PROTOCOL_MAJOR(ClientProtocolVersion) < 3 && !wq_busy)
	{
		wq_busy = true;
		(void) append_output(copy_out_abort_terminator, sizeof(copy_out_abort_terminator) - 1);
		wq_busy = false;
	}
	copy_out_active = false;
}

WqCapturedOutput
wq_captured_output(void)
{
	return WqCapturedOutput{send_buffer, send_end, send_flushed};
}

void
wq_discard_captured_output(void)
{
	send_end = 0;
	send_flushed = 0;
}
