/*
 * Micro-benchmark of xml input: xml_in of a 1 MB document in document mode
 * (the error scope, the conversion to UTF-8, the parse with entity
 * substitution and DTD attribute defaults, the freeing of the tree)
 * against a bare xmlReadMemory of the same bytes with the same options.
 * Each iteration parses the whole document once; the rate is in input
 * bytes per second.
 */
#include "bench_main.h"

#include <string>

#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/xml_scope.h"

namespace
{

/* Rows of elements with attributes, text, entities and comments, about 1 MB. */
const std::string &
document()
{
	static const std::string doc = [] {
		std::string d = "<?xml version=\"1.0\"?>\n<table>\n";
		int			i = 0;

		while (d.size() < 1024 * 1024 - 64)
		{
			d += "  <row id=\"" + std::to_string(i) + "\" kind=\"k&amp;" + std::to_string(i % 7) +
				"\"><name>name " + std::to_string(i) + " &lt;x&gt;</name><value>" +
				std::to_string(i * 31) + "</value><!-- c --></row>\n";
			i++;
		}
		return d + "</table>\n";
	}();

	return doc;
}

void
BM_xml_in_document(benchmark::State &state)
{
	const std::string &doc = document();
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench_xml",
											  ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(cxt);

	SetDatabaseEncoding(VQ_UTF8);
	xmloption = XML_OPTION_DOCUMENT;
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(DirectFunctionCall1(xml_in, CStringGetDatum(doc.c_str())));
		MemoryContextReset(cxt);
	}
	SwitchToMemoryContext(old);
	MemoryContextDelete(cxt);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void
BM_xmlReadMemory(benchmark::State &state)
{
	const std::string &doc = document();

	xmlInitParser();
	for (auto _ : state)
	{
		xmlDocPtr	parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr,
										   "UTF-8", XML_PARSE_NOENT | XML_PARSE_DTDATTR);

		benchmark::DoNotOptimize(parsed);
		xmlFreeDoc(parsed);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

}								/* namespace */

BENCHMARK(BM_xmlReadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xml_in_document)->Unit(benchmark::kMillisecond);

VQ_BENCHMARK_MAIN()
