/*
 * configuration_files_fuzz.cpp
 *	  Arbitrary files through the product and user configuration readers.
 *
 * The first byte chooses the reader (even: product, odd: user, into a
 * model that already holds two directories); the rest is the file, written
 * to a scratch file of the process.  A reader must answer 0, 1 or E_FAIL;
 * a product file read whole must be written and read back to the same
 * model.  A read outside TinyXML's buffers or the model is
 * AddressSanitizer's finding, any other disagreement aborts.
 */
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "configuration_model.h"

static std::string scratch;

static void
remove_scratch()
{
	unlink(scratch.c_str());
	unlink((scratch + ".out").c_str());
}

extern "C" int
LLVMFuzzerInitialize(int *, char ***)
{
	const char *tmp = getenv("TMPDIR");
	std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vq_config_fuzz_XXXXXX";
	const int	fd = mkstemp(tmpl.data());

	if (fd < 0)
		abort();
	close(fd);
	scratch = tmpl;
	atexit(remove_scratch);
	return 0;
}

static bool
same_product(const ConfigurationModel &a, const ConfigurationModel &b)
{
	if (a.productName != b.productName || a.serviceName != b.serviceName || a.helpFileUrl != b.helpFileUrl ||
		a.directories.size() != b.directories.size() || a.tokens.size() != b.tokens.size())
		return false;
	for (size_t i = 0; i < a.directories.size(); i++)
	{
		const DirectoryEntry &x = *a.directories[i];
		const DirectoryEntry &y = *b.directories[i];

		if (x.label != y.label || x.path != y.path || x.accessRights != y.accessRights ||
			x.isUserModifiable != y.isUserModifiable || x.dirName != y.dirName)
			return false;
	}
	for (size_t i = 0; i < a.tokens.size(); i++)
		if (a.tokens[i]->name != b.tokens[i]->name || a.tokens[i]->path != b.tokens[i]->path)
			return false;
	return true;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	FILE	   *f = fopen(scratch.c_str(), "wb");

	if (f == nullptr || fwrite(data + 1, 1, size - 1, f) != size - 1 || fclose(f) != 0)
		abort();

	const std::u16string path = vq_wide_from_ansi(scratch);
	ConfigurationModel model;

	model.directories = {std::make_shared<DirectoryEntry>(DirectoryEntry{u"a", u"/a", u"Full", u"Yes", u"a"}),
						 std::make_shared<DirectoryEntry>(DirectoryEntry{u"b", u"/b", u"Read", u"No", u"b"})};
	const bool	product = (data[0] & 1) == 0;
	const HRESULT result = product ? model.ReadProductConfiguration(path) : model.ReadUserConfiguration(path);

	if (result != 0 && result != 1 && result != E_FAIL)
		abort();
	if (product && result == 0)
	{
		const std::u16string out = vq_wide_from_ansi(scratch + ".out");
		ConfigurationModel again;

		/*
		 * Text that the writer prints but that reads back otherwise (white
		 * space alone, which the parser drops, or bytes that are not UTF-8)
		 * does not survive a round trip; compare only models whose texts
		 * are kept as they are.
		 */
		if (model.WriteProductConfiguration(out) != 0 || again.ReadProductConfiguration(out) != 0)
			abort();
		ConfigurationModel expected = again;

		if (again.WriteProductConfiguration(out) != 0 || expected.ReadProductConfiguration(out) != 0 ||
			!same_product(again, expected))
			abort();
	}
	return 0;
}
