/*
 * analyze_harness.h
 *	  The analyze record of one column over a sample held in memory, filled
 *	  the way ANALYZE fills it: the tests run a type's analyze function and
 *	  the computing routine it installs, then read the slots.
 */
#ifndef VQ_TEST_ANALYZE_HARNESS_H
#define VQ_TEST_ANALYZE_HARNESS_H

#include <optional>
#include <vector>

#include "catalog/vq_attribute.h"
#include "catalog/vq_type.h"
#include "commands/vacuum.h"
#include "fmgr.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"

/*
 * The analyze record of one column of type column_type with a statistics
 * target, over a sample held in memory (a missing value is a null row);
 * the fetch routine reads the sample through the record's private sample
 * pointer, as ANALYZE's own does.
 */
class AnalyzeHarness
{
public:
	AnalyzeHarness(Oid column_type, int32 target, Oid typanalyze) : typanalyze_(typanalyze)
	{
		column_.atttypid = column_type;
		column_.atttypmod = -1;
		column_.attstattarget = target;
		stats_.column_row = &column_;
		stats_.data_type = column_type;
		stats_.data_typmod = -1;
		/* The type's row, which the standard statistics read for the values' length and passing. */
		(void) vq_type_form(column_type, &type_row_);
		stats_.data_type_row = &type_row_;
		stats_.analyze_memory = CurrentMemoryContext;
		stats_.sample_rows = this;
	}

	void add(std::optional<Datum> value) { sample_.push_back(value); }

	/* The analyze function through the function manager. */
	bool setup()
	{
		return DatumGetBool(OidFunctionCall1Coll(typanalyze_, InvalidOid, PointerGetDatum(&stats_)));
	}

	void compute()
	{
		stats_.compute_routine(&stats_, fetch, static_cast<int>(sample_.size()), static_cast<double>(sample_.size()));
	}

	/* The slot of this kind, or -1. */
	int			slot_of(int kind) const
	{
		for (int i = 0; i < STATISTIC_NUM_SLOTS; i++)
			if (stats_.slot_kinds[i] == kind)
				return i;
		return -1;
	}

	/* The slots the standard statistics filled first (most common values, histogram, correlation). */
	int			standard_slots() const
	{
		int			n = 0;

		while (n < STATISTIC_NUM_SLOTS && stats_.slot_kinds[n] >= 1 && stats_.slot_kinds[n] <= 3)
			n++;
		return n;
	}

	std::vector<float> numbers(int slot) const
	{
		return std::vector<float>(stats_.slot_numbers[slot], stats_.slot_numbers[slot] + stats_.slot_number_counts[slot]);
	}

	std::vector<int32> int_values(int slot) const
	{
		std::vector<int32> out;

		for (int i = 0; i < stats_.slot_value_counts[slot]; i++)
			out.push_back(DatumGetInt32(stats_.slot_values[slot][i]));
		return out;
	}

	AnalyzeColumnStats stats_{};

private:
	static Datum fetch(AnalyzeColumnStats *stats, int rownum, bool *isNull)
	{
		const auto *self = static_cast<const AnalyzeHarness *>(stats->sample_rows);
		const std::optional<Datum> &v = self->sample_.at(rownum);

		*isNull = !v;
		return v.value_or(0);
	}

	Oid			typanalyze_;
	AttributeRecord column_{};
	FormData_vq_type type_row_{};
	std::vector<std::optional<Datum>> sample_;
};

#endif							/* VQ_TEST_ANALYZE_HARNESS_H */
