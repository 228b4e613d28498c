/*
 * acl_test_support.h
 *	  What the access-list tests share: a session of a test cluster with a
 *	  few roles, lists built from items, and the warnings a call raises.
 */
#ifndef VQ_ACL_TEST_SUPPORT_H
#define VQ_ACL_TEST_SUPPORT_H

#include "adt_test_support.h"
#include "vq_test_cluster.h"

#include <ostream>
#include <string>
#include <vector>

#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/syscache.h"

inline bool
operator==(const AclItem &a, const AclItem &b)
{
	return a.grantee == b.grantee && a.grantor == b.grantor && a.privs == b.privs;
}

inline void
PrintTo(const AclItem &a, std::ostream *os)
{
	*os << "{" << a.grantee << ", " << a.grantor << ", 0x" << std::hex << a.privs << std::dec << "}";
}

/* A list of these items, built as the server builds lists. */
inline Acl *
make_acl(const std::vector<AclItem> &items)
{
	Acl		   *acl = allocacl(static_cast<int>(items.size()));

	for (size_t i = 0; i < items.size(); i++)
		vq_acl_items(acl)[i] = items[i];
	return acl;
}

inline std::vector<AclItem>
items_of(const Acl *acl)
{
	if (acl == nullptr)
		return {};
	return std::vector<AclItem>(vq_acl_items(acl), vq_acl_items(acl) + vq_acl_count(acl));
}

/* The roles of the cluster: the bootstrap superuser and a few plain ones. */
constexpr Oid kAlice = 40;
constexpr Oid kBobSmith = 41;
constexpr Oid kQuoted = 44;		/* named a"b */

/* The SQLSTATE of the last warning with_warnings saw. */
inline int	last_warning_code = 0;
inline std::vector<std::string> *collected_warnings = nullptr;

inline void
collect_warning(ErrorData *edata)
{
	if (edata->elevel == WARNING)
	{
		if (collected_warnings != nullptr)
			collected_warnings->push_back(edata->message ? edata->message : "");
		last_warning_code = edata->sqlerrcode;
		edata->output_to_server = false;
	}
}

/* Runs f with the warnings it raises collected into *out (when given) instead of logged. */
template <typename F>
std::string
with_warnings(std::vector<std::string> *out, F f)
{
	emit_log_hook_type saved_hook = emit_log_hook;
	const int	saved_log = log_min_messages;

	log_min_messages = WARNING;
	collected_warnings = out;
	last_warning_code = 0;
	emit_log_hook = collect_warning;

	std::string result = f();

	emit_log_hook = saved_hook;
	collected_warnings = nullptr;
	log_min_messages = saved_log;
	return result;
}

/*
 * A session of a test cluster whose role catalog holds vqsuper (10, the
 * bootstrap superuser), alice (40), "bob smith" (41) and a"b (44).  The
 * membership caches are invalidated through the callback start-up
 * registers (once per process).
 */
class AclClusterTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		begin();
		vq_test_catalog_add_role({.oid = kAlice, .name = "alice"});
		vq_test_catalog_add_role({.oid = kBobSmith, .name = "bob smith"});
		vq_test_catalog_add_role({.oid = kQuoted, .name = "a\"b"});
		add_roles();
		commit();
		/* Answers kept from an earlier cluster in this process are not this one's. */
		CallSyscacheCallbacks(RoleByOid, 0);
		CallSyscacheCallbacks(RoleMembershipByRole, 0);
	}

	void TearDown() override
	{
		CallSyscacheCallbacks(RoleByOid, 0);
		CallSyscacheCallbacks(RoleMembershipByRole, 0);
		VqClusterSessionTest::TearDown();
	}

	/* Further rows of a fixture, written in the set-up transaction. */
	virtual void add_roles() {}
};

#endif							/* VQ_ACL_TEST_SUPPORT_H */
