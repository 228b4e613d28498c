/*
 * registry.cpp
 *	  The Linux backend of the registry: Linux keeps no such settings, so
 *	  there is no key to read or write.
 */
#include "registry.h"

#include "system_errors.h"

namespace
{

class NoRegistry : public Registry
{
public:
	uint32_t	open_key(RegistryRoot, const std::string &, bool) override { return kErrorFileNotFound; }
	uint32_t	read_value(RegistryRoot, const std::string &, const std::string &, RegistryValue *) override
	{
		return kErrorFileNotFound;
	}
	uint32_t	write_value(RegistryRoot, const std::string &, const std::string &, const RegistryValue &) override
	{
		return kErrorFileNotFound;
	}
};

}								/* namespace */

std::unique_ptr<Registry>
make_linux_registry()
{
	return std::make_unique<NoRegistry>();
}
