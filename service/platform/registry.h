/*
 * registry.h
 *	  The system's registry of settings: string values under keys of a few
 *	  roots, read and written by the installer actions.
 *
 * Every call answers with a system error code (system_errors.h), 0 for
 * success.  Key paths are written with backslashes, as the actions name
 * them, and compared without regard to letter case.  A value is a plain
 * or expandable string (never expanded here) or a list of strings; a
 * string whose stored data lacks its terminating zero reads as such
 * (`terminated` false), so that callers can refuse it.
 *
 * Linux keeps no such registry: its backend has no keys, so every read
 * answers kErrorFileNotFound and every write finds no key to write in.
 * The fake computer (fake_computer.h) holds keys and values for tests.
 */
#ifndef VQ_REGISTRY_H
#define VQ_REGISTRY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class RegistryRoot : uint32_t
{
	classes_root = 0,
	current_user = 1,
	local_machine = 2,
	users = 3
};

/* The value types of the registry, with their stored numbers. */
constexpr uint32_t kRegistryString = 1;
constexpr uint32_t kRegistryExpandString = 2;
constexpr uint32_t kRegistryDword = 4;
constexpr uint32_t kRegistryMultiString = 7;

struct RegistryValue
{
	uint32_t	type = kRegistryString;
	std::vector<std::string> strings;	/* one for a string, any number for a list */
	bool		terminated = true;	/* the stored data ends with its terminator(s) */
};

class Registry
{
public:
	virtual ~Registry() = default;

	/* Opens the key (for setting values when `for_write`); kErrorFileNotFound when it does not exist. */
	virtual uint32_t open_key(RegistryRoot root, const std::string &key, bool for_write) = 0;

	/* Reads a value of the key; kErrorFileNotFound when the key or the value is missing. */
	virtual uint32_t read_value(RegistryRoot root, const std::string &key, const std::string &name,
								RegistryValue *value) = 0;

	/* Writes a value into an existing key. */
	virtual uint32_t write_value(RegistryRoot root, const std::string &key, const std::string &name,
								 const RegistryValue &value) = 0;
};

extern std::unique_ptr<Registry> make_linux_registry();

#endif							/* VQ_REGISTRY_H */
