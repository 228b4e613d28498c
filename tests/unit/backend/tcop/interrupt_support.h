/*
 * interrupt_support.h
 *	  A fixture for the tests of interrupt servicing: it puts back every
 *	  flag, count and handler a test changes, and runs the signal layer so
 *	  that real signals can be sent to the test process.
 */
#ifndef VQ_TEST_TCOP_INTERRUPT_SUPPORT_H
#define VQ_TEST_TCOP_INTERRUPT_SUPPORT_H

#include "vq_test.h"

#include <string>

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/procsignal.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/elog.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqmaster.h"

/* The process's interrupt state, saved and put back as a whole. */
struct InterruptState
{
	sig_atomic_t interrupt_pending;
	sig_atomic_t cancel_pending;
	sig_atomic_t die_pending;
	sig_atomic_t client_lost;
	bool		immediate;
	uint32		holdoff;
	uint32		cancel_holdoff;
	uint32		crit;
	bool		conflict_requested;
	bool		conflict_may_retry;
	int32		conflict_reason;
	bool		command_read;
	sig_atomic_t reload;
	DestKind	dest;
	bool		auth;
	bool		autovacuum;

	static InterruptState save()
	{
		return {InterruptPending, QueryCancelPending, ProcDiePending, ClientConnectionLost,
				ImmediateInterruptOK, InterruptHoldoffCount, QueryCancelHoldoffCount, CritSectionCount,
				ConflictCancelRequested, ConflictMayRetry, ConflictReasonInForce, DoingCommandRead,
				ReloadPending, whereToSendOutput, ClientAuthInProgress, am_autovacuum_worker};
	}
	void restore() const
	{
		InterruptPending = interrupt_pending;
		QueryCancelPending = cancel_pending;
		ProcDiePending = die_pending;
		ClientConnectionLost = client_lost;
		ImmediateInterruptOK = immediate;
		InterruptHoldoffCount = holdoff;
		QueryCancelHoldoffCount = cancel_holdoff;
		CritSectionCount = crit;
		ConflictCancelRequested = conflict_requested;
		ConflictMayRetry = conflict_may_retry;
		ConflictReasonInForce = conflict_reason;
		DoingCommandRead = command_read;
		ReloadPending = reload;
		whereToSendOutput = dest;
		ClientAuthInProgress = auth;
		am_autovacuum_worker = autovacuum;
	}
};

/* A clean slate: nothing pending, nothing held, a busy session with a client. */
inline void
clear_interrupt_state(void)
{
	InterruptPending = false;
	QueryCancelPending = false;
	ProcDiePending = false;
	ClientConnectionLost = false;
	ImmediateInterruptOK = false;
	InterruptHoldoffCount = 0;
	QueryCancelHoldoffCount = 0;
	CritSectionCount = 0;
	ConflictCancelRequested = false;
	ConflictMayRetry = true;
	ConflictReasonInForce = 0;
	DoingCommandRead = false;
	ReloadPending = false;
	whereToSendOutput = DestRemote;
	ClientAuthInProgress = false;
	am_autovacuum_worker = false;
}

/* The signal layer, started once per process (it replaces every handler). */
inline void
start_signal_layer_once(void)
{
	static bool started = false;

	if (!started)
	{
		vqwin32_signal_initialize();
		started = true;
	}
}

/*
 * In a death test's child: every FATAL report is also written to standard
 * error as "[SQLSTATE] message | detail | hint", which the test matches.
 */
inline void
print_fatal_reports(void)
{
	emit_log_hook = [](ErrorData *edata) {
		if (edata->elevel < FATAL)
			return;
		fprintf(stderr, "[%s] %s | %s | %s\n", unpack_sql_state(edata->sqlerrcode),
				edata->message ? edata->message : "", edata->detail ? edata->detail : "",
				edata->hint ? edata->hint : "");
	};
}

/* Escapes a text for the regular expressions of death tests. */
inline std::string
regex_quote(const std::string &text)
{
	std::string out;

	for (char c : text)
	{
		if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
			out += '\\';
		out += c;
	}
	return out;
}

#endif							/* VQ_TEST_TCOP_INTERRUPT_SUPPORT_H */
