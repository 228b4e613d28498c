/*
 * domain_locator.h
 *	  Finding the directory domain of this computer and a domain controller
 *	  of a named domain: the facility behind the domain-lookup natives.
 *
 * Two backends: the DNS one looks a named domain up by the service records
 * "_ldap._tcp.dc._msdcs.<domain>" and answers "not joined" for the
 * computer's own domain, since the system keeps no join state it could
 * ask; the fake returns a record read from a file (for tests).  The
 * environment chooses: VQ_DOMAIN_LOCATOR_FAKE names the fake's record file
 * (lines "domain=", "address=", "forest=", "site=") and, when
 * VQ_DOMAIN_LOCATOR_FAKE_LOG is set, the fake appends one line per call
 * to that file; VQ_DOMAIN_DNS_SERVER ("address:port") sends the DNS
 * backend's queries to that server instead of the system's resolvers.
 */
#ifndef VQ_DOMAIN_LOCATOR_H
#define VQ_DOMAIN_LOCATOR_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

/* Flags of a lookup (the fake records them; the DNS backend always asks afresh). */
constexpr uint32_t kDsForceRediscovery = 0x1;
constexpr uint32_t kDsDirectoryServiceRequired = 0x10;
constexpr uint32_t kDsTryNextClosestSite = 0x40000;

/* What a lookup finds; an empty field is one the backend does not know. */
struct DomainControllerInfo
{
	std::string domain_controller_address;	/* "\\" and the controller's address */
	std::string domain_name;
	std::string dns_forest_name;
	std::string dc_site_name;
};

class DomainLocator
{
public:
	virtual ~DomainLocator() = default;

	/* The domain's controller; domain null means the computer's own domain.  Nothing when none is found. */
	virtual std::optional<DomainControllerInfo> locate(const std::string *domain, uint32_t flags) = 0;
};

/* The fake: a fixed record (empty: "not joined", no domain found). */
extern std::unique_ptr<DomainLocator> make_fake_domain_locator(std::optional<DomainControllerInfo> record,
															   std::string call_log);

/* The DNS backend; server is "address:port", or empty for the system's resolvers. */
extern std::unique_ptr<DomainLocator> make_dns_domain_locator(std::string server);

/* The backend the environment chooses (see above), made once per process. */
extern DomainLocator &process_domain_locator();

#endif							/* VQ_DOMAIN_LOCATOR_H */
