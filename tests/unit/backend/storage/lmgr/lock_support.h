/*
 * lock_support.h
 *	  What the lock-manager tests share: a process that takes locks (its
 *	  record, backend id, database and timeouts), tags by short names, and
 *	  reading the lock status.
 */
#ifndef VQ_TEST_LOCK_SUPPORT_H
#define VQ_TEST_LOCK_SUPPORT_H

#include "multiproc.h"

#include "catalog/vq_builtin_oids.h"
#include "storage/lock.h"

#include <string>
#include <vector>

/* The database the test processes are connected to. */
constexpr Oid kTestDatabase = database_oid::template1;

/*
 * Makes this process a lock taker, after its record exists: backend id,
 * database, the deadlock and lock timeouts and the cancel handler.
 */
void		become_lock_taker(void);

/*
 * "r<oid>" a relation of the test database, "o<oid>" an object, "p<block>" a
 * page of relation 16384, "x<xid>" a transaction.
 */
LockTag		tag_of(const std::string &name);

/* The rows of the lock status for one tag (all rows when tag is null). */
std::vector<LockHolderInfo> status_rows(const LockTag *tag = nullptr);

#endif /* VQ_TEST_LOCK_SUPPORT_H */
