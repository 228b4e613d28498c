/*
 * zonec_fuzz.cpp
 *	  Arbitrary source text through the time-zone compiler's line reader,
 *	  field parsers and rule binding.
 *
 * The first byte chooses whether the text is read as the leap-seconds file;
 * the rest is the file.  Every input must end in counted errors or records
 * (a fatal condition ends the run as the program would), never in a read
 * outside the line buffer or a crash (AddressSanitizer).  Zones are not
 * compiled: a typed rule would run the year-type command.
 */
#include <stdint.h>
#include <stdio.h>

#include "zonec.h"

static FILE *sink;

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	if (sink == nullptr)
		sink = fopen("/dev/null", "w");

	const bool	leap_file = (data[0] & 1) != 0;
	FILE	   *fp = fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "r");

	if (fp == nullptr)
		return 0;
	zonec = ZonecState();
	zonec.messages = sink;
	zonec.directory = "/nonexistent";
	try
	{
		read_source_stream(fp, "fuzz", leap_file, false);
		if (leap_file)
			adjust_leaps();
		if (zonec.errors == 0)
			bind_rules();
	}
	catch (const ZonecExit &)
	{
	}
	fclose(fp);
	/* Every record holds what a line gave it: bounded by the input. */
	for (const ZoneRule &rule : zonec.rules)
		if (rule.name.size() > size || rule.letters.size() > size)
			__builtin_trap();
	return 0;
}
