/*
 * vq_test_statistics.h
 *	  Rows of vq_statistic written directly by tests (and benchmarks), in
 *	  place of the ones a statistics collection would write: the null
 *	  fraction, the distinct count and up to five slots, each with its
 *	  kind, operator, numbers and values.
 *
 * The process is a session of a database of the cluster inside a
 * transaction (vq_test_catalog.h); the row goes in with its index entries
 * and a command counter increment, so the statistics cache finds it at
 * once.  A row of the same relation, column and inheritance flag is
 * replaced.
 */
#ifndef VQ_TEST_STATISTICS_H
#define VQ_TEST_STATISTICS_H

#include <vector>

#include "c.h"

#include "access/skey.h"

struct VqTestStatisticsSlot
{
	int16		kind = 0;		/* 1 most-common values, 2 histogram, 3 correlation */
	Oid			op = 0;			/* the slot's operator */
	std::vector<float> numbers{};	/* empty: the numbers column is null */
	Oid			value_type = 0; /* element type of the values; 0: the values column is null */
	std::vector<Datum> values{};
};

struct VqTestStatistics
{
	Oid			relid = 0;
	AttrNumber	attnum = 0;
	bool		inherited = false;
	float		null_fraction = 0;
	int32		width = 4;
	float		distinct = 0;	/* > 0 a count, < 0 minus the distinct fraction, 0 unknown */
	std::vector<VqTestStatisticsSlot> slots{};	/* at most five */
};

extern void vq_test_write_statistics(const VqTestStatistics &stats);

/* Slot builders: most-common values with their frequencies, a histogram, a correlation. */
extern VqTestStatisticsSlot vq_test_mcv_slot(Oid eqop, Oid value_type, std::vector<Datum> values,
											 std::vector<float> frequencies);
extern VqTestStatisticsSlot vq_test_histogram_slot(Oid ltop, Oid value_type, std::vector<Datum> bounds);
extern VqTestStatisticsSlot vq_test_correlation_slot(Oid ltop, float correlation);

#endif /* VQ_TEST_STATISTICS_H */
