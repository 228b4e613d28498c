/*
 * kept_facts.h
 *	  Facts of catalog objects kept per object for the session: the record
 *	  of an OID, read once and marked invalid by its catalog cache's
 *	  invalidation, with slots for the records found last.
 */
#ifndef VQ_KEPT_FACTS_H
#define VQ_KEPT_FACTS_H

#include "utils/catcache.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

/*
 * Whether answers about catalog rows may be kept now: not before the
 * relation cache is complete, nor while the cluster is bootstrapped
 * (lsyscache.cpp decides it for every kept answer).
 */
extern bool vq_catalog_facts_keepable(void);

/*
 * Facts of one kind of catalog object that a statement asks for again and
 * again (an operator's row and its family memberships, a function's
 * volatility and cost), kept in one record per object so that a question
 * costs a slot check instead of a catalog-cache search and release.
 *
 * A record holds while the catalog cache of its rows sends no invalidation
 * for it: one with the hash value of the object's row (or with 0, all
 * rows) marks it invalid; where the cache's key is not the object's OID
 * alone (the family members of an operator are keyed by operator, purpose
 * and family), every invalidation of the cache marks every record.  A
 * record is also read anew when the relation cache is made anew
 * (RelationCacheCatalogEpoch), and
 * nothing is kept while the relation cache is incomplete or in bootstrap.
 * Records are never removed from the table (an invalidation only marks
 * them) and dynahash never moves an entry, so a slot never points at freed
 * memory.  The records found last sit in slots by the low bits of the OID.
 *
 * Facts is a plain record; Facts::release(), when a record is read again,
 * gives back what the previous facts allocated in CacheMemoryContext.
 */
struct KeptPlainFacts
{
	/* facts that allocate nothing */
	void		release()
	{
	}
};

template <typename Facts>
class KeptFacts
{
  public:
	KeptFacts(const char *name, int cache_id, bool key_is_oid)
		: name_(name), cache_id_(cache_id), key_is_oid_(key_is_oid)
	{
	}

	/*
	 * The facts of oid; read(oid, &facts) fills them when none are kept (it
	 * may raise an ERROR, and then nothing is kept).  The reference holds
	 * until the next call for the same kind of facts.
	 */
	template <typename Read>
	const Facts &get(Oid oid, Read read)
	{
		if (!vq_catalog_facts_keepable())
		{
			/* nothing may be kept: the answer is read every time, into scratch */
			scratch_.release();
			scratch_ = Facts{};
			read(oid, &scratch_);
			return scratch_;
		}

		Entry	  *&slot = recent_[oid % kRecentKeptRecords];

		if (slot != nullptr && slot->oid == oid && slot->valid && slot->epoch == RelationCacheCatalogEpoch)
			return slot->facts;
		if (table_ == nullptr)
			create_table();

		Entry	   *e = static_cast<Entry *>(hash_search(table_, &oid, HASH_ACTION_FIND, nullptr));

		if (e == nullptr || !e->valid || e->epoch != RelationCacheCatalogEpoch)
		{
			/* The reading may process invalidations: the record is filled once the facts are in hand. */
			Facts		facts{};

			read(oid, &facts);
			if (e == nullptr)
			{
				e = static_cast<Entry *>(hash_search(table_, &oid, HASH_ACTION_ENTER, nullptr));
				e->hash_value = key_is_oid_ ? GetSysCacheHashValue(cache_id_, ObjectIdGetDatum(oid)) : 0;
			}
			else
				e->facts.release();
			e->facts = facts;
			e->epoch = RelationCacheCatalogEpoch;
			e->valid = true;
		}
		slot = e;
		return e->facts;
	}

	/*
	 * A change of the catalog cache's rows: the record of the row's hash
	 * value (0: every record, and every one when the key is not the OID) is
	 * read anew at its next use.  The owner's routine in the kept answers'
	 * table (utils/kept_answers.h) calls it.
	 */
	void		forget(uint32 hashvalue)
	{
		DynaHashScan scan;
		Entry	   *e;

		if (table_ == nullptr)
			return;
		hash_seq_init(&scan, table_);
		while ((e = static_cast<Entry *>(hash_seq_search(&scan))) != nullptr)
			if (hashvalue == 0 || !key_is_oid_ || e->hash_value == hashvalue)
				e->valid = false;
	}

  private:
	/* slots of the records found last, by the low bits of the OID */
	static constexpr unsigned kRecentKeptRecords = 16;

	struct Entry
	{
		Oid			oid;		/* hash key: must be first */
		uint32		hash_value; /* of the row's catalog-cache key, when the key is the OID */
		bool		valid;
		uint64		epoch;		/* RelationCacheCatalogEpoch when read */
		Facts		facts;
	};

	void create_table()
	{
		if (CacheMemoryContext == nullptr)
			CreateCacheMemoryContext();

		DynaHashControl ctl;

		memset(&ctl, 0, sizeof ctl);
		ctl.key_size = sizeof(Oid);
		ctl.entry_size = sizeof(Entry);
		ctl.hash = oid_hash;
		ctl.context = CacheMemoryContext;
		table_ = hash_create(name_, 64, &ctl, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	}

	const char *name_;
	int			cache_id_;
	bool		key_is_oid_;
	DynaHashTable *table_ = nullptr;
	Entry	   *recent_[kRecentKeptRecords] = {};
	Facts		scratch_{};
};

#endif							/* VQ_KEPT_FACTS_H */
