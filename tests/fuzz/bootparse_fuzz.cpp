/*
 * bootparse_fuzz.cpp
 *	  libFuzzer target of the bootstrap command language's scanner and
 *	  parser: any script either runs to its end or raises an ERROR; the
 *	  steps it runs keep their transactions unnested and balanced, never
 *	  hand a value to a column the open relation lacks, and never name more
 *	  than forty columns.
 */
#include "vortaq.h"

#include <cstdlib>
#include <cstring>

#include "bootstrap/bootparse.h"
#include "bootstrap/bootstrap.h"
#include "utils/guc.h"
#include "utils/memutils.h"

namespace
{

MemoryContext fuzz_context;

/* Stops at the first broken invariant. */
void
check(bool ok)
{
	if (!ok)
		abort();
}

/* Acts as a relation of three columns is open after "open" and a bootstrap create's columns after it. */
class Checker final : public VqBootActions
{
public:
	bool		in_transaction = false;

	void		start_transaction() override
	{
		check(!in_transaction);
		in_transaction = true;
	}

	void		commit_transaction() override
	{
		check(in_transaction);
		in_transaction = false;
	}

	void		open_relation(const char *relname) override
	{
		check(in_transaction && relname != nullptr);
		open_ = 3;
	}

	void		close_relation(const char *) override
	{
		check(in_transaction);
		open_ = -1;
	}

	void		define_column(const char *colname, const char *typname, int attnum) override
	{
		check(in_transaction && colname != nullptr && typname != nullptr);
		check(attnum >= 0 && attnum < MAXATTR);
	}

	void		create_relation(const VqBootCreate &c) override
	{
		check(in_transaction && c.relname != nullptr && c.natts >= 1 && c.natts <= MAXATTR);
		if (c.bootstrap)
			open_ = c.natts;
	}

	int			open_relation_columns() override { return open_; }

	void		insert_value(const char *text, int attnum) override
	{
		check(in_transaction && text != nullptr && attnum >= 0 && attnum < open_);
	}

	void		insert_null(int attnum) override { check(in_transaction && attnum >= 0 && attnum < open_); }
	void		insert_row(Oid) override { check(in_transaction && open_ >= 0); }

	void		declare_index(const VqBootIndex &index) override
	{
		check(in_transaction && index.nparams >= 1);
		for (int i = 0; i < index.nparams; i++)
			check(index.params[i].column != nullptr && index.params[i].opclass != nullptr);
	}

	void		declare_toast(Oid, Oid, const char *relname) override
	{
		check(in_transaction && relname != nullptr);
	}

	void		build_indices() override { check(in_transaction); }

private:
	int			open_ = -1;
};

}								/* namespace */

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	MemoryContextInit();
	fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz", ALLOCSET_DEFAULT_SIZES);
	/* no report reaches the log */
	log_min_messages = PANIC;
	client_min_messages = PANIC;
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Checker		checker;
	VqBootInput input;
	bool		failed = false;

	input.text = reinterpret_cast<const char *>(data);
	input.textlen = size;

	MemoryContext saved = SwitchToMemoryContext(fuzz_context);

	VQ_TRY();
	{
		/* The language's fatal failures at ERROR, so that the target goes on. */
		vq_boot_parse(input, checker, ERROR);
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(fuzz_context);
		failed = true;
		FlushErrorState();
	}
	VQ_END_TRY();
	/* A script that ran to its end left no transaction open. */
	check(failed || !checker.in_transaction);
	SwitchToMemoryContext(saved);
	MemoryContextReset(fuzz_context);
	return 0;
}
