/*
 * Helpers shared by the hash-table tests: a fixture whose tables live in the
 * test's own context, collecting warnings, and a structural check of a table
 * that recomputes every element's bucket from its stored hash value.
 */
#ifndef VQ_TEST_HASH_UTIL_H
#define VQ_TEST_HASH_UTIL_H

#include "vq_test.h"

#include <string>
#include <vector>

#include "utils/hsearch.h"

/* Collects the messages of reports below ERROR, keeping them out of the log. */
class ReportCollector
{
public:
	ReportCollector()
	{
		saved_ = emit_log_hook;
		current_ = this;
		emit_log_hook = hook;
	}
	~ReportCollector()
	{
		emit_log_hook = saved_;
		current_ = nullptr;
	}
	std::vector<std::string> warnings;

private:
	static void hook(ErrorData *edata)
	{
		if (edata->elevel == WARNING)
			current_->warnings.emplace_back(edata->message ? edata->message : "");
		edata->output_to_server = false;
	}
	emit_log_hook_type saved_;
	static inline ReportCollector *current_ = nullptr;
};

inline uint32
bucket_of(const DynaHashHeader *hctl, uint32 hash_value)
{
	uint32		bucket = hash_value & hctl->high_mask;

	return bucket > hctl->max_bucket ? bucket & hctl->low_mask : bucket;
}

inline DynaHashElement *
bucket_chain(const DynaHashTable *table, uint32 bucket)
{
	return table->directory[bucket >> table->segment_shift][bucket & (table->segment_size - 1)];
}

/*
 * Every element sits in the bucket its stored hash selects, the stored hash
 * is the hash of its key, the masks fit max_bucket, and the number of
 * elements is the entry count.
 */
inline void
check_structure(const DynaHashTable *table)
{
	const DynaHashHeader *hctl = table->header;
	int64		count = 0;

	ASSERT_LE(hctl->max_bucket, hctl->high_mask);
	ASSERT_GE(hctl->max_bucket, hctl->low_mask);
	ASSERT_EQ(hctl->high_mask, 2 * hctl->low_mask + 1);
	ASSERT_LE(hctl->segment_count, hctl->directory_size);
	ASSERT_EQ((int64) hctl->segment_count,
			  (int64) (hctl->max_bucket >> table->segment_shift) + 1);
	for (uint32 b = 0; b <= hctl->max_bucket; b++)
	{
		for (DynaHashElement *e = bucket_chain(table, b); e != nullptr; e = e->link)
		{
			const void *key = (const char *) e + sizeof(DynaHashElement);

			ASSERT_EQ(bucket_of(hctl, e->hash_value), b);
			ASSERT_EQ(table->hash(key, table->key_size), e->hash_value);
			count++;
		}
	}
	ASSERT_EQ(count, hash_get_num_entries(const_cast<DynaHashTable *>(table)));
}

/*
 * The tables are made in the test's own context; scans a test leaves
 * registered are forgotten, as at abort, before the context goes.
 */
class HashTableTest : public ContextTest
{
protected:
	void TearDown() override
	{
		AtEOXact_HashTables(false);
		ContextTest::TearDown();
	}
	DynaHashControl control_for(Size key_size, Size entry_size)
	{
		DynaHashControl ctl;

		memset(&ctl, 0, sizeof(ctl));
		ctl.key_size = key_size;
		ctl.entry_size = entry_size;
		ctl.context = context_;
		return ctl;
	}
};

#endif /* VQ_TEST_HASH_UTIL_H */
