/*
 * Helpers of the snapshot and visibility tests: a described set of
 * transactions and multixacts that the visibility rules read instead of
 * the real status queries, and a transaction for the snapshot manager.
 */
#ifndef VQ_TEST_TIME_SUPPORT_H
#define VQ_TEST_TIME_SUPPORT_H

#include "vq_test.h"

#include <map>
#include <set>
#include <vector>

#include "access/multixact.h"
#include "access/xlogdefs.h"
#include "utils/tqual.h"

/*
 * The transactions the visibility rules see while an instance lives: the
 * current transaction's ids, the other running ones, the committed ones
 * (every other id aborted or crashed), their commit records' positions,
 * subtransaction parents and multixacts.  Every query is counted.
 */
class FakeTransactions
{
public:
	FakeTransactions();
	~FakeTransactions();
	FakeTransactions(const FakeTransactions &) = delete;
	FakeTransactions &operator=(const FakeTransactions &) = delete;

	std::set<TransactionId> current;
	std::set<TransactionId> running;
	std::set<TransactionId> committed;
	std::map<TransactionId, WalPosition> commit_lsn;
	std::map<TransactionId, TransactionId> parent;
	std::map<MultiXactId, std::vector<MultiXactMember>> multis;
	CommandId	command_id = 0;
	int			queries = 0;

private:
	const VisibilityStatusSource *saved_;
};

/* A tuple header with the transaction fields and flag word given; nothing else set. */
struct TestHeader
{
	alignas(8) char bytes[32] = {};

	TestHeader(TransactionId xmin, TransactionId xmax, CommandId cid, uint16 infomask)
	{
		HeapTupleHeader t = get();

		t->t_choice.t_heap.t_xmin = xmin;
		t->t_choice.t_heap.t_xmax = xmax;
		t->t_choice.t_heap.t_field3.t_cid = cid;
		t->t_infomask = infomask;
	}
	HeapTupleHeader get() { return reinterpret_cast<HeapTupleHeader>(bytes); }
	uint16		infomask() { return get()->t_infomask; }
};

/*
 * One transaction of the snapshot tests, at the given isolation level: a
 * single-statement transaction started and committed by the transaction
 * manager (vq_test_xact.h); the test keeps working in its own memory
 * context.  Left uncommitted, it commits when it goes out of scope.
 */
class TestTransaction
{
public:
	explicit TestTransaction(int isolation);
	~TestTransaction();
	TestTransaction(const TestTransaction &) = delete;
	TestTransaction &operator=(const TestTransaction &) = delete;

	void		commit();

private:
	bool		ended_ = false;
};

#endif							/* VQ_TEST_TIME_SUPPORT_H */
