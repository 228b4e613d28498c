/*
 * guc_test_support.h
 *	  Shared pieces of the configuration tests: a fixture with an
 *	  initialised registry, transactions through the transaction manager
 *	  (which calls the nesting hooks), a recorder of reports, and short ways
 *	  to read and set values.
 */
#ifndef VQ_TEST_GUC_SUPPORT_H
#define VQ_TEST_GUC_SUPPORT_H

#include "vq_test.h"
#include "vq_test_xact.h"

#include <string>
#include <vector>

#include "miscadmin.h"
#include "utils/guc_tables.h"
#include "utils/memutils.h"

/* The record of a name (ERROR when it does not exist). */
inline ConfigVariableCommon *
guc_record(const char *name)
{
	ConfigVariableCommon *record = find_config_variable(name, false, ERROR);

	if (record == nullptr)
		elog(ERROR, "no such setting \"%s\"", name);
	return record;
}

/* The current value as SHOW would print it without units. */
inline std::string
guc_value(const char *name)
{
	char	   *text = show_config_value(guc_record(name), false);
	std::string result(text);

	pfree(text);
	return result;
}

inline GucSource
guc_source(const char *name)
{
	return guc_record(name)->source;
}

/*
 * Puts a variable back to its boot value with source default, as if it had
 * never been set, freeing what the earlier values held.
 */
inline void
guc_restore_boot(const char *name)
{
	ConfigVariableCommon *record = guc_record(name);

	record->reset_source = VQC_S_DEFAULT;
	record->source = VQC_S_DEFAULT;
	(void) set_config_option(name, nullptr, record->context, VQC_S_DEFAULT, GUC_ACTION_SET,
							 true, ERROR);
	record->scontext = VQC_INTERNAL;
	record->reset_scontext = VQC_INTERNAL;
	free(record->sourcefile);
	record->sourcefile = nullptr;
	record->sourceline = 0;
}

/* One report that reached the server log. */
struct RecordedReport
{
	int			elevel;
	int			sqlerrcode;
	std::string message;
	std::string detail;
	std::string hint;
	std::string detail_log;		/* the detail the log gets instead, when one was set */
};

/*
 * Records every report that would go to the server log (at every level
 * while it is installed) instead of writing it.
 */
class ReportRecorder
{
public:
	ReportRecorder()
	{
		saved_hook_ = emit_log_hook;
		saved_level_ = log_min_messages;
		current_ = this;
		emit_log_hook = hook;
		log_min_messages = DEBUG5;
	}
	~ReportRecorder()
	{
		emit_log_hook = saved_hook_;
		log_min_messages = saved_level_;
		current_ = nullptr;
	}
	ReportRecorder(const ReportRecorder &) = delete;
	ReportRecorder &operator=(const ReportRecorder &) = delete;

	/* The messages of the reports at elevel, in order. */
	std::vector<std::string> messages_at(int elevel) const
	{
		std::vector<std::string> out;

		for (const RecordedReport &r : reports)
			if (r.elevel == elevel)
				out.push_back(r.message);
		return out;
	}
	bool		has(const std::string &message) const
	{
		for (const RecordedReport &r : reports)
			if (r.message == message)
				return true;
		return false;
	}

	std::vector<RecordedReport> reports;

private:
	static void hook(ErrorData *edata)
	{
		current_->reports.push_back({edata->elevel, edata->sqlerrcode,
									 edata->message ? edata->message : "",
									 edata->detail ? edata->detail : "",
									 edata->hint ? edata->hint : "",
									 edata->detail_log ? edata->detail_log : ""});
		edata->output_to_server = false;
	}

	static inline ReportRecorder *current_ = nullptr;
	emit_log_hook_type saved_hook_;
	int			saved_level_;
};

/*
 * Transactions for the settings tests, through the transaction manager,
 * which calls the nesting hooks: a single-statement transaction and
 * internal subtransactions (the nesting level of a function call with SET
 * clauses behaves the same).
 */
class XactDriver
{
public:
	void		begin() { vq_test_start_command(); }
	void		commit() { vq_test_commit_command(); }
	void		abort() { vq_test_abort_command(); }

	void		begin_sub() { vq_test_begin_subtransaction(); }
	void		commit_sub() { vq_test_end_subtransaction(true); }
	void		abort_sub() { vq_test_end_subtransaction(false); }

	bool		in_transaction() const { return IsTransactionOrTransactionBlock(); }
};

/* What error reporting saw before the registry was initialised (set when it is). */
inline std::vector<int> guc_pre_init_levels;

/*
 * Initialises the registry, once per process: whichever test needs it
 * first does it (a second initialisation would drop the values of the
 * first without freeing them and undo what tests set for good).
 */
inline void
ensure_guc_registry()
{
	static bool initialized = false;

	if (!initialized)
	{
		guc_pre_init_levels = {log_min_messages, client_min_messages, log_min_error_statement,
							   trace_recovery_messages, Log_destination, Log_error_verbosity};
		InitializeGUCOptions();
		initialized = true;
	}
}

/*
 * A fixture with the registry initialised once per program and each test
 * in a memory context of its own.  Tests restore what they change.
 */
class GucTest : public ContextTest
{
protected:
	static void SetUpTestSuite() { ensure_guc_registry(); }
};

#endif							/* VQ_TEST_GUC_SUPPORT_H */
