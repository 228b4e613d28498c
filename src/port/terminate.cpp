/*
 * terminate.cpp
 *	  The std::terminate handler of every program (see port/vq_terminate.h).
 *
 * The type of the exception in flight comes from the C++ runtime's ABI
 * (the Itanium ABI that g++ and clang share on Linux); its what() text from
 * re-throwing it into a local handler, which is allowed inside a terminate
 * handler because the runtime marks the exception as being handled before
 * calling it.
 */
#include "c.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "port/vq_snprintf.h"
#include "port/vq_terminate.h"

static vq_terminate_reporter terminate_reporter = nullptr;

[[noreturn]] static void
on_terminate() noexcept
{
	static bool entered = false;

	if (!entered)
	{
		entered = true;
		if (terminate_reporter != nullptr)
			terminate_reporter();
	}

	char		text[600];
	char		line[sizeof(text) + 16];

	vq_describe_current_exception(text, sizeof(text));

	int			len = vq_snprintf(line, sizeof(line), "terminate: %s\n", text);

	if (len > 0)
	{
		ssize_t		rc = write(STDERR_FILENO, line, static_cast<size_t>(len));

		(void) rc;
	}
	abort();
}

void
vq_install_terminate_handler(vq_terminate_reporter reporter)
{
	terminate_reporter = reporter;
	std::set_terminate(on_terminate);
}

bool
vq_handling_exception_of_type(const std::type_info &type)
{
	const std::type_info *current = abi::__cxa_current_exception_type();

	return current != nullptr && *current == type;
}

void
vq_describe_current_exception(char *buf, size_t size)
{
	const std::type_info *type = abi::__cxa_current_exception_type();

	if (type == nullptr)
	{
		vq_snprintf(buf, size, "terminate called without an active exception");
		return;
	}

	int			status = 0;
	char	   *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
	const char *name = (status == 0 && demangled != nullptr) ? demangled : type->name();

	try
	{
		throw;
	}
	catch (const std::exception &e)
	{
		vq_snprintf(buf, size, "uncaught exception of type %s: %s", name, e.what());
	}
	catch (...)
	{
		vq_snprintf(buf, size, "uncaught exception of type %s", name);
	}
	free(demangled);
}
