/*
 * installer_session.cpp
 *	  The handle table of installer sessions.
 */
#include "installer_session.h"

#include <map>
#include <mutex>

namespace
{

std::mutex table_lock;
std::map<uint32_t, InstallerSession *> table;
uint32_t	last_handle = 0;

}								/* namespace */

uint32_t
vq_installer_register(InstallerSession *session)
{
	std::lock_guard<std::mutex> guard(table_lock);

	do
		last_handle++;
	while (last_handle == 0 || table.count(last_handle) != 0);
	table[last_handle] = session;
	return last_handle;
}

void
vq_installer_unregister(uint32_t handle)
{
	std::lock_guard<std::mutex> guard(table_lock);

	table.erase(handle);
}

InstallerSession *
vq_installer_session(uint32_t handle)
{
	std::lock_guard<std::mutex> guard(table_lock);
	const auto	it = table.find(handle);

	return it == table.end() ? nullptr : it->second;
}

bool
vq_installer_read_property(uint32_t handle, const std::string &name, std::string *value)
{
	InstallerSession *s = vq_installer_session(handle);
	uint32_t	length = 0;

	value->clear();
	if (s == nullptr)
		return false;
	uint32_t	rc = s->get_property(name, value, &length);

	if (rc == kErrorMoreData)
	{
		length++;
		rc = s->get_property(name, value, &length);
	}
	if (rc != 0)
		value->clear();
	return rc == 0;
}

void
vq_installer_log(uint32_t handle, const char *record_template, const std::string &text)
{
	InstallerSession *s = vq_installer_session(handle);

	if (s == nullptr)
		return;
	InstallerRecord record(1);

	record.fields[0] = record_template;
	record.fields[1] = text;
	s->process_message(kInstallMessageInfo, record);
}
