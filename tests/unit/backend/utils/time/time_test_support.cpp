/*
 * Helpers of the snapshot and visibility tests (time_test_support.h).
 */
#include "time_test_support.h"

#include "vq_test_xact.h"

#include "access/xact.h"
#include "utils/palloc.h"

namespace
{

// The live FakeTransactions, set by its constructor and cleared by its destructor. The callbacks
// below are plain functions in a table, so they reach the test's data through this pointer and may
// run only while an instance lives.
FakeTransactions *fake = nullptr;

bool
fake_is_current(TransactionId xid)
{
	fake->queries++;
	return fake->current.count(xid) > 0;
}

bool
fake_in_progress(TransactionId xid)
{
	fake->queries++;
	return fake->current.count(xid) > 0 || fake->running.count(xid) > 0;
}

bool
fake_did_commit(TransactionId xid)
{
	fake->queries++;
	return fake->committed.count(xid) > 0;
}

WalPosition
fake_commit_lsn(TransactionId xid)
{
	fake->queries++;

	auto		it = fake->commit_lsn.find(xid);

	// A committed id without an entry has no position to wait for, so tests that list no positions
	// get their commit hints at once.
	return it == fake->commit_lsn.end() ? InvalidWalPosition : it->second;
}

TransactionId
fake_topmost(TransactionId xid)
{
	fake->queries++;
	// Climbs until an id has no parent: with 250 under 200, both give 200. The map must hold no
	// cycle, or the loop would not end.
	for (auto it = fake->parent.find(xid); it != fake->parent.end(); it = fake->parent.find(xid))
		xid = it->second;
	return xid;
}

CommandId
fake_command_id(void)
{
	return fake->command_id;
}

int
fake_members(MultiXactId multi, MultiXactMember **members, bool tolerate_old)
{
	fake->queries++;

	auto		it = fake->multis.find(multi);

	// An unknown multixact gives -1 and leaves *members unset; a known one gets a palloc'd copy.
	if (it == fake->multis.end())
		return -1;
	*members = palloc_array<MultiXactMember>(Max(it->second.size(), size_t{1}));
	std::copy(it->second.begin(), it->second.end(), *members);
	return static_cast<int>(it->second.size());
}

template <typename F>
bool
some_member(MultiXactId multi, F test)
{
	fake->queries++;

	auto		it = fake->multis.find(multi);

	if (it == fake->multis.end())
		return false;
	for (const MultiXactMember &m : it->second)
		if (test(m.xid))
			return true;
	return false;
}

bool
fake_multi_running(MultiXactId multi)
{
	return some_member(multi, [](TransactionId xid) {
		return fake->current.count(xid) > 0 || fake->running.count(xid) > 0;
	});
}

bool
fake_multi_remote_running(MultiXactId multi)
{
	return some_member(multi, [](TransactionId xid) {
		return fake->current.count(xid) == 0 && fake->running.count(xid) > 0;
	});
}

// Filled by position, so the order must follow the fields of VisibilityStatusSource.
const VisibilityStatusSource fake_source = {
	fake_is_current, fake_in_progress, fake_did_commit, fake_commit_lsn, fake_topmost,
	fake_command_id, fake_members, fake_multi_running, fake_multi_remote_running,
};

}								/* namespace */

FakeTransactions::FakeTransactions()
	: saved_(visibility_status)
{
	fake = this;
	visibility_status = &fake_source;
}

FakeTransactions::~FakeTransactions()
{
	visibility_status = saved_;
	fake = nullptr;
}

TestTransaction::TestTransaction(int isolation)
{
	vq_test_start_command();
	XactIsoLevel = isolation;
}

void
TestTransaction::commit()
{
	// Set first, so that the destructor does not commit a second time.
	ended_ = true;
	vq_test_commit_command();
}

TestTransaction::~TestTransaction()
{
	if (!ended_)
		commit();
}
