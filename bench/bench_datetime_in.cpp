/*
 * bench_datetime_in.cpp
 *	  The text input of dates, timestamps and timestamps with zone (date_in,
 *	  timestamp_in, timestamptz_in, called directly) over 200,000 texts as
 *	  their output routines write them (the texts a COPY loads), against a
 *	  plain C++ loop that reads the same texts' numbers into the same day
 *	  count and microseconds; the ratio is x_anchor.  One more run reads
 *	  the timestamps in another form ("02/03/2001 04:05:06"), through the general
 *	  parser, against the same anchor.  The session zone is
 *	  America/New_York.
 */
#include "bench_main.h"
#include "bench_anchor.h"
#include "bench_timestamps.h"

#include "vortaq.h"

#include <string>
#include <vector>

#include "fmgr.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

namespace
{

constexpr int kCount = 200000;

/*
 * The session settings the routines read: DateStyle at its default (ISO,
 * MDY), the zone one with daylight-saving time, so that working out a
 * local time's displacement costs what it costs in a session.
 */
void
make_settings()
{
	static bool made = false;

	if (!made)
	{
		/* the zone files are found beside the built server */
		strlcpy(my_exec_path, VQ_BENCH_BUILD_DIR "/bin/vortaq", MAXVQPATH);
		InitializeGUCOptions();
		SetConfigOption("TimeZone", "America/New_York", VQC_USERSET, VQC_S_SESSION);
		made = true;
	}
}

/* The texts out writes for the fixed timestamps, the microseconds kept or cut to the day. */
std::vector<std::string>
texts_of(VqFunction out, bool days)
{
	make_settings();

	std::vector<std::string> texts;
	MemoryContext calls = AllocSetContextCreate(TopMemoryContext, "bench texts",
												ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(calls);

	for (Timestamp t : bench_timestamps(kCount))
	{
		Datum		v = days
			? Int32GetDatum(static_cast<DateValue>(t / USECS_PER_DAY - (t % USECS_PER_DAY < 0)))
			: Int64GetDatum(t);

		texts.emplace_back(DatumGetCString(DirectFunctionCall1(out, v)));
		MemoryContextReset(calls);
	}
	SwitchToMemoryContext(old);
	MemoryContextDelete(calls);
	return texts;
}

/*
 * The anchor: every run of digits of each text read into the fields in
 * order (year, month, day, hours, minutes, seconds, fraction), then the
 * day count and microseconds summed.
 */
int64
plain_parse(const std::vector<std::string> &texts)
{
	int64		sum = 0;

	for (const std::string &s : texts)
	{
		int64		f[7] = {0, 0, 0, 0, 0, 0, 0};
		int			n = 0;
		const char *p = s.c_str();

		while (*p != '\0' && n < 7)
		{
			if (*p < '0' || *p > '9')
			{
				p++;
				continue;
			}
			int64		v = 0;

			for (; *p >= '0' && *p <= '9'; p++)
				v = v * 10 + (*p - '0');
			f[n++] = v;
		}
		sum += (date2j(static_cast<int>(f[0]), static_cast<int>(f[1]), static_cast<int>(f[2])) -
				VQ_EPOCH_JDATE) * USECS_PER_DAY +
			((f[3] * 60 + f[4]) * 60 + f[5]) * USECS_PER_SEC + f[6];
	}
	return sum;
}

/* in over every text, the results summed, against the anchor over the same texts. */
template <Datum (*in)(FunctionCallFrame *)>
void
run(benchmark::State &state, const std::vector<std::string> &texts)
{
	MemoryContext calls = AllocSetContextCreate(TopMemoryContext, "bench calls",
												ALLOCSET_DEFAULT_SIZES);

	vq_bench_against_anchor(state, kCount,
		[&]() {
			int64		sum = 0;
			MemoryContext old = SwitchToMemoryContext(calls);

			for (int i = 0; i < kCount; i++)
			{
				sum += DatumGetInt64(DirectFunctionCall3(in, CStringGetDatum(texts[i].c_str()),
														 ObjectIdGetDatum(InvalidOid),
														 Int32GetDatum(-1)));
				if ((i & 4095) == 4095)
					MemoryContextReset(calls);
			}
			SwitchToMemoryContext(old);
			benchmark::DoNotOptimize(sum);
		},
		[&]() { benchmark::DoNotOptimize(plain_parse(texts)); });
	MemoryContextDelete(calls);
}

/* DateValue is 32 bits: read back as such. */
Datum
date_in_widened(FunctionCallFrame *fcinfo)
{
	return Int64GetDatum(DatumGetInt32(date_in(fcinfo)));
}

void
BM_date_in(benchmark::State &state)
{
	static const std::vector<std::string> texts = texts_of(date_out, true);

	run<date_in_widened>(state, texts);
}
BENCHMARK(BM_date_in)->Unit(benchmark::kMillisecond);

void
BM_timestamp_in(benchmark::State &state)
{
	static const std::vector<std::string> texts = texts_of(timestamp_out, false);

	run<timestamp_in>(state, texts);
}
BENCHMARK(BM_timestamp_in)->Unit(benchmark::kMillisecond);

void
BM_timestamptz_in(benchmark::State &state)
{
	static const std::vector<std::string> texts = texts_of(timestamptz_out, false);

	run<timestamptz_in>(state, texts);
}
BENCHMARK(BM_timestamptz_in)->Unit(benchmark::kMillisecond);

/* The same timestamps as month/day/year: the general parser's path. */
void
BM_timestamp_in_general_form(benchmark::State &state)
{
	static const std::vector<std::string> texts = [] {
		make_settings();
		SetConfigOption("DateStyle", "SQL, MDY", VQC_USERSET, VQC_S_SESSION);

		std::vector<std::string> t = texts_of(timestamp_out, false);

		SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);
		return t;
	}();

	run<timestamp_in>(state, texts);
}
BENCHMARK(BM_timestamp_in_general_form)->Unit(benchmark::kMillisecond);

}							/* namespace */

int
main(int argc, char **argv)
{
	return vq_bench_main(argc, argv);
}
