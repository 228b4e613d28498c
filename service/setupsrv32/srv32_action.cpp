/*
 * srv32_action.cpp
 *	  The conventions shared by the actions of the 32-bit installer library.
 */
#include "srv32_action.h"

#include <cstdarg>
#include <exception>

#include "platform_context.h"
#include "text_units.h"

uint32_t
RunSrv32Action(uint32_t handle, const std::function<uint32_t(Srv32Run &)> &body)
{
	try
	{
		std::unique_ptr<PlatformContext> platform = PlatformContext::open();

		if (!platform)
		{
			WriteActionLog(handle, "The state of the computer (VQ_PLATFORM_WORLD) cannot be read");
			return 1;
		}
		Srv32Run	run {handle, platform.get()};

		return body(run);
	}
	catch (const std::exception &)
	{
		/* out of memory for its strings: the action could not do its work */
		return 1;
	}
}

std::string
GetInstallerProperty(uint32_t handle, const std::string &name)
{
	std::string value;

	if (!vq_installer_read_property(handle, name, &value))
		WriteActionLog(handle, "ERROR_INSTALL_FAILURE");
	return value;
}

void
SetInstallerProperty(uint32_t handle, const std::string &name, const std::string &value)
{
	if (InstallerSession *s = vq_installer_session(handle))
		s->set_property(name, value);
}

void
WriteActionLog(uint32_t handle, const std::string &text)
{
	vq_installer_log(handle, "Log: [1])", text);
}

void
SendInstallerMessage(uint32_t handle, uint32_t kind, int number, const std::string &argument)
{
	InstallerSession *s = vq_installer_session(handle);

	if (s == nullptr)
		return;
	InstallerRecord record(2);

	record.fields[1] = std::to_string(number);
	record.fields[2] = argument;
	s->process_message(kind, record);
}

std::string
LogText(size_t characters, const char *format, ...)
{
	va_list		args;

	va_start(args, format);
	std::string out = vq_text_vformat(characters, format, args);

	va_end(args);
	return out;
}

std::function<void(const std::string &)>
Srv32Log(uint32_t handle)
{
	return [handle](const std::string &text) { WriteActionLog(handle, vq_text_prefix(text, kLogCharacters - 1)); };
}
