/*
 * domain_locator.cpp
 *	  The DNS and fake backends of the domain locator.
 */
#include "domain_locator.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace
{

class FakeDomainLocator : public DomainLocator
{
public:
	FakeDomainLocator(std::optional<DomainControllerInfo> record, std::string call_log)
		: record_(std::move(record)), call_log_(std::move(call_log))
	{
	}

	std::optional<DomainControllerInfo> locate(const std::string *domain, uint32_t flags) override
	{
		if (!call_log_.empty())
		{
			std::ofstream log(call_log_, std::ios::app);
			char		hex[16];

			snprintf(hex, sizeof hex, "%#x", flags);
			log << (domain != nullptr ? *domain : std::string("(primary)")) << ' ' << hex << '\n';
		}
		if (!record_)
			return std::nullopt;
		/* A named domain other than the record's is not found. */
		if (domain != nullptr && strcasecmp(domain->c_str(), record_->domain_name.c_str()) != 0)
			return std::nullopt;
		return record_;
	}

private:
	std::optional<DomainControllerInfo> record_;
	std::string call_log_;
};

struct ServiceRecord
{
	uint16_t	priority;
	uint16_t	weight;
	std::string target;
};

class DnsDomainLocator : public DomainLocator
{
public:
	explicit DnsDomainLocator(std::string server) : server_(std::move(server))
	{
	}

	std::optional<DomainControllerInfo> locate(const std::string *domain, uint32_t flags) override
	{
		(void) flags;
		/* The computer's own domain: the system has no join state to ask. */
		if (domain == nullptr || domain->empty())
			return std::nullopt;

		struct __res_state state;

		memset(&state, 0, sizeof state);
		if (res_ninit(&state) != 0)
			return std::nullopt;

		std::optional<DomainControllerInfo> result;

		if (use_server(&state))
			result = lookup(&state, *domain);
		res_nclose(&state);
		return result;
	}

private:
	std::string server_;

	bool use_server(struct __res_state *state) const
	{
		if (server_.empty())
			return true;
		const size_t colon = server_.rfind(':');

		if (colon == std::string::npos)
			return false;
		struct sockaddr_in addr;

		memset(&addr, 0, sizeof addr);
		addr.sin_family = AF_INET;
		addr.sin_port = htons(static_cast<uint16_t>(atoi(server_.c_str() + colon + 1)));
		if (inet_pton(AF_INET, server_.substr(0, colon).c_str(), &addr.sin_addr) != 1)
			return false;
		state->nsaddr_list[0] = addr;
		state->nscount = 1;
		state->retry = 2;
		return true;
	}

	static std::optional<DomainControllerInfo> lookup(struct __res_state *state, const std::string &domain)
	{
		std::vector<unsigned char> answer(NS_MAXMSG);
		const std::string name = "_ldap._tcp.dc._msdcs." + domain;
		const int	len = res_nquery(state, name.c_str(), ns_c_in, ns_t_srv, answer.data(),
									 static_cast<int>(answer.size()));

		if (len <= 0)
			return std::nullopt;

		ns_msg		msg;

		if (ns_initparse(answer.data(), len, &msg) != 0)
			return std::nullopt;

		std::vector<ServiceRecord> records;
		std::vector<std::pair<std::string, std::string>> addresses;	/* from the additional section */

		for (ns_sect section : {ns_s_an, ns_s_ar})
		{
			for (int i = 0; i < ns_msg_count(msg, section); i++)
			{
				ns_rr		rr;

				if (ns_parserr(&msg, section, i, &rr) != 0)
					continue;
				const unsigned char *rdata = ns_rr_rdata(rr);

				if (ns_rr_type(rr) == ns_t_srv && ns_rr_rdlen(rr) > 6)
				{
					char		target[NS_MAXDNAME];

					if (dn_expand(ns_msg_base(msg), ns_msg_end(msg), rdata + 6, target, sizeof target) < 0)
						continue;
					records.push_back({static_cast<uint16_t>(ns_get16(rdata)), static_cast<uint16_t>(ns_get16(rdata + 2)), target});
				}
				else if (ns_rr_type(rr) == ns_t_a && ns_rr_rdlen(rr) == 4)
				{
					char		text[INET_ADDRSTRLEN];

					inet_ntop(AF_INET, rdata, text, sizeof text);
					addresses.emplace_back(ns_rr_name(rr), text);
				}
			}
		}
		if (records.empty())
			return std::nullopt;
		std::stable_sort(records.begin(), records.end(), [](const ServiceRecord &a, const ServiceRecord &b) {
			return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
		});

		const std::string &target = records.front().target;
		std::string address;

		for (const auto &[host, text] : addresses)
			if (strcasecmp(host.c_str(), target.c_str()) == 0)
			{
				address = text;
				break;
			}
		if (address.empty())
			address = resolve_a(state, target);
		if (address.empty())
			return std::nullopt;

		DomainControllerInfo info;

		info.domain_controller_address = "\\\\" + address;
		info.domain_name = domain;
		return info;
	}

	static std::string resolve_a(struct __res_state *state, const std::string &host)
	{
		std::vector<unsigned char> answer(NS_MAXMSG);
		const int	len = res_nquery(state, host.c_str(), ns_c_in, ns_t_a, answer.data(),
									 static_cast<int>(answer.size()));
		ns_msg		msg;

		if (len <= 0 || ns_initparse(answer.data(), len, &msg) != 0)
			return std::string();
		for (int i = 0; i < ns_msg_count(msg, ns_s_an); i++)
		{
			ns_rr		rr;

			if (ns_parserr(&msg, ns_s_an, i, &rr) == 0 && ns_rr_type(rr) == ns_t_a && ns_rr_rdlen(rr) == 4)
			{
				char		text[INET_ADDRSTRLEN];

				inet_ntop(AF_INET, ns_rr_rdata(rr), text, sizeof text);
				return text;
			}
		}
		return std::string();
	}
};

/* The fake's record file: "key=value" lines; no file or no domain means "not joined". */
std::optional<DomainControllerInfo>
read_fake_record(const std::string &path)
{
	std::ifstream in(path);

	if (!in)
		return std::nullopt;
	DomainControllerInfo info;
	std::string line;

	while (std::getline(in, line))
	{
		const size_t eq = line.find('=');

		if (eq == std::string::npos)
			continue;
		const std::string key = line.substr(0, eq);
		const std::string value = line.substr(eq + 1);

		if (key == "domain")
			info.domain_name = value;
		else if (key == "address")
			info.domain_controller_address = value;
		else if (key == "forest")
			info.dns_forest_name = value;
		else if (key == "site")
			info.dc_site_name = value;
	}
	if (info.domain_name.empty())
		return std::nullopt;
	return info;
}

}								/* namespace */

std::unique_ptr<DomainLocator>
make_fake_domain_locator(std::optional<DomainControllerInfo> record, std::string call_log)
{
	return std::make_unique<FakeDomainLocator>(std::move(record), std::move(call_log));
}

std::unique_ptr<DomainLocator>
make_dns_domain_locator(std::string server)
{
	return std::make_unique<DnsDomainLocator>(std::move(server));
}

DomainLocator &
process_domain_locator()
{
	static std::once_flag once;
	static std::unique_ptr<DomainLocator> locator;

	std::call_once(once, [] {
		const char *fake = getenv("VQ_DOMAIN_LOCATOR_FAKE");

		if (fake != nullptr)
		{
			const char *log = getenv("VQ_DOMAIN_LOCATOR_FAKE_LOG");

			locator = make_fake_domain_locator(read_fake_record(fake), log != nullptr ? log : "");
		}
		else
		{
			const char *server = getenv("VQ_DOMAIN_DNS_SERVER");

			locator = make_dns_domain_locator(server != nullptr ? server : "");
		}
	});
	return *locator;
}
