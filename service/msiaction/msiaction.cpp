/*
 * msiaction.cpp
 *	  Runs one installer action of an action library, the way the installer
 *	  would, over a session of our own: its properties come from the
 *	  command line, and what the action does to the session is printed as
 *	  it happens, one line per event, followed by the action's result:
 *
 *	    Property: NAME=VALUE          a property the action set
 *	    Log: ...                      a log record, its template filled in
 *	    Message: warning|error N: ARG an Error-table message with its [2]
 *	    Result: N
 *
 *	  With --world DIR the action runs over the fake computer of DIR (the
 *	  environment variable VQ_PLATFORM_WORLD is set to it for the action
 *	  and the programs it starts).
 */
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "installer_session.h"

namespace
{

constexpr int kUsageStatus = 2;

void
usage(FILE *out)
{
	fputs("msiaction runs one installer action of an action library.\n\n"
		  "Usage:\n"
		  "  msiaction LIBRARY ACTION [--prop NAME=VALUE]... [--world DIR]\n\n"
		  "Options:\n"
		  "  --prop NAME=VALUE  set an installer property before the action runs\n"
		  "  --world DIR        run over the fake computer whose state is DIR/world.json\n"
		  "  --help             show this help, then exit\n",
		  out);
}

class HarnessSession : public InstallerSession
{
public:
	std::map<std::string, std::string> properties;

	uint32_t	get_property(const std::string &name, std::string *buffer, uint32_t *length) override
	{
		const auto	it = properties.find(name);
		const std::string value = it == properties.end() ? "" : it->second;
		const uint32_t needed = static_cast<uint32_t>(value.size());

		if (needed >= *length)
		{
			*length = needed;
			return kErrorMoreData;
		}
		*buffer = value;
		*length = needed;
		return 0;
	}

	uint32_t	set_property(const std::string &name, const std::string &value) override
	{
		properties[name] = value;
		printf("Property: %s=%s\n", name.c_str(), value.c_str());
		return 0;
	}

	int			process_message(uint32_t kind, const InstallerRecord &record) override
	{
		if (kind == kInstallMessageInfo)
		{
			std::string text = record.fields[0];
			const size_t at = text.find("[1]");

			if (at != std::string::npos)
				text.replace(at, 3, record.fields.size() > 1 ? record.fields[1] : "");
			printf("%s\n", text.c_str());
		}
		else
			printf("Message: %s %s: %s\n", kind == kInstallMessageError ? "error" : "warning",
				   record.fields.size() > 1 ? record.fields[1].c_str() : "",
				   record.fields.size() > 2 ? record.fields[2].c_str() : "");
		return 1;				/* OK */
	}
};

}								/* namespace */

int
main(int argc, char **argv)
{
	if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0))
	{
		usage(stdout);
		return 0;
	}
	HarnessSession session;
	const char *world = nullptr;
	int			positional = 0;
	const char *library = nullptr;
	const char *action = nullptr;

	for (int i = 1; i < argc; i++)
	{
		const char *arg = argv[i];

		if (strcmp(arg, "--prop") == 0 && i + 1 < argc)
		{
			const char *assignment = argv[++i];
			const char *eq = strchr(assignment, '=');

			if (eq == nullptr || eq == assignment)
			{
				fprintf(stderr, "msiaction: invalid property \"%s\": NAME=VALUE expected\n", assignment);
				return kUsageStatus;
			}
			session.properties[std::string(assignment, eq)] = eq + 1;
		}
		else if (strcmp(arg, "--world") == 0 && i + 1 < argc)
			world = argv[++i];
		else if (arg[0] == '-' && arg[1] == '-')
		{
			fprintf(stderr, "msiaction: unrecognized option \"%s\"\n", arg);
			fprintf(stderr, "Try \"msiaction --help\" for more information.\n");
			return kUsageStatus;
		}
		else if (positional == 0)
		{
			library = arg;
			positional++;
		}
		else if (positional == 1)
		{
			action = arg;
			positional++;
		}
		else
		{
			fprintf(stderr, "msiaction: too many arguments (first extra is \"%s\")\n", arg);
			return kUsageStatus;
		}
	}
	if (action == nullptr)
	{
		fprintf(stderr, "msiaction: a library and an action are needed\n");
		fprintf(stderr, "Try \"msiaction --help\" for more information.\n");
		return kUsageStatus;
	}
	if (world != nullptr)
		setenv("VQ_PLATFORM_WORLD", world, 1);

	void	   *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);

	if (handle == nullptr)
	{
		fprintf(stderr, "msiaction: could not load library \"%s\": %s\n", library, dlerror());
		return 1;
	}
	using ActionEntry = uint32_t (*)(uint32_t);
	const auto	entry = reinterpret_cast<ActionEntry>(dlsym(handle, action));

	if (entry == nullptr)
	{
		fprintf(stderr, "msiaction: library \"%s\" has no action \"%s\"\n", library, action);
		dlclose(handle);
		return 1;
	}
	const uint32_t session_handle = vq_installer_register(&session);

	fflush(stdout);
	const uint32_t result = entry(session_handle);

	vq_installer_unregister(session_handle);
	printf("Result: %u\n", result);
	dlclose(handle);
	return fflush(stdout) == 0 ? 0 : 1;
}
