/*
 * fake_computer.cpp
 *	  The fake computer of fake_computer.h and its state file.
 */
#include "fake_computer.h"

#include <strings.h>

#include <fstream>
#include <sstream>

#include "json_value.h"
#include "system_errors.h"

namespace
{

bool
same_name(const std::string &a, const std::string &b)
{
	return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

/* "DOMAIN\user" into its parts; a bare name has no domain. */
void
split_name(const std::string &name, std::string *domain, std::string *user)
{
	const size_t slash = name.find('\\');

	if (slash == std::string::npos)
	{
		domain->clear();
		*user = name;
	}
	else
	{
		*domain = name.substr(0, slash);
		*user = name.substr(slash + 1);
	}
}

JsonValue
text(const std::string &value)
{
	return JsonValue::make_string(value);
}

JsonValue
number(int64_t value)
{
	return JsonValue::make_int(value);
}

JsonValue
object_of(std::initializer_list<std::pair<const char *, JsonValue>> members)
{
	JsonValue	object = JsonValue::make_object();

	for (const auto &[key, value] : members)
		object.set(key, value);
	return object;
}

JsonValue
entries_to_json(const std::vector<AccessEntry> &entries)
{
	JsonValue	array = JsonValue::make_array();

	for (const auto &e : entries)
		array.push(object_of({{"sid", text(e.sid)}, {"mask", number(e.mask)}, {"flags", number(e.flags)}}));
	return array;
}

uint32_t
as_u32(const JsonValue &v, uint32_t fallback = 0)
{
	return static_cast<uint32_t>(v.as_int(fallback));
}

}								/* namespace */

/* ---- state ---- */

std::optional<FakeWorld>
FakeWorld::from_json_text(const std::string &text)
{
	auto		parsed = JsonValue::parse(text);

	if (!parsed || parsed->kind() != JsonValue::Kind::object)
		return std::nullopt;
	const JsonValue &j = *parsed;
	FakeWorld	w;

	w.computer = j["computer_name"].as_string(w.computer);
	w.host = j["host_name"].as_string(w.host);
	for (const auto &u : j["users"].items())
	{
		FakeUser	user;

		user.name = u["name"].as_string();
		user.domain = u["domain"].as_string(w.computer);
		user.password = u["password"].as_string();
		user.sid = u["sid"].as_string();
		user.comment = u["comment"].as_string();
		user.password_never_expires = u["password_never_expires"].as_bool();
		w.users.push_back(std::move(user));
	}
	for (const auto &n : j["accounts"].items())
		w.names.push_back({n["name"].as_string(), n["sid"].as_string()});
	for (const auto &f : j["files"].items())
	{
		FakeFile	file;

		file.path = f["path"].as_string();
		for (const auto &e : f["entries"].items())
			file.entries.push_back({e["sid"].as_string(), as_u32(e["mask"]), as_u32(e["flags"])});
		w.files.push_back(std::move(file));
	}
	for (const auto &s : j["services"].items())
	{
		FakeService service;

		service.name = s["name"].as_string();
		service.state = as_u32(s["state"], kServiceStopped);
		service.start_type = as_u32(s["start_type"], kServiceAutoStart);
		service.account = s["account"].as_string(service.account);
		service.password = s["password"].as_string();
		service.stop_delay_ms = as_u32(s["stop_delay_ms"]);
		service.stopped_at_ms = static_cast<uint64_t>(s["stopped_at_ms"].as_int());
		w.services.push_back(std::move(service));
	}
	for (const auto &r : j["rights"].items())
		w.rights.push_back({r["sid"].as_string(), r["right"].as_string()});
	for (const auto &[call, code] : j["failures"].members())
		w.failures[call] = as_u32(code);
	w.clock = static_cast<uint64_t>(j["clock_ms"].as_int());
	for (const auto &c : j["calls"].items())
		w.calls.push_back(c.as_string());
	return w;
}

std::string
FakeWorld::to_json_text() const
{
	JsonValue	u = JsonValue::make_array();

	for (const auto &user : users)
		u.push(object_of({{"name", text(user.name)},
						  {"domain", text(user.domain)},
						  {"password", text(user.password)},
						  {"sid", text(user.sid)},
						  {"comment", text(user.comment)},
						  {"password_never_expires", JsonValue::make_bool(user.password_never_expires)}}));
	JsonValue	n = JsonValue::make_array();

	for (const auto &name : names)
		n.push(object_of({{"name", text(name.name)}, {"sid", text(name.sid)}}));
	JsonValue	f = JsonValue::make_array();

	for (const auto &file : files)
		f.push(object_of({{"path", text(file.path)}, {"entries", entries_to_json(file.entries)}}));
	JsonValue	s = JsonValue::make_array();

	for (const auto &service : services)
		s.push(object_of({{"name", text(service.name)},
						  {"state", number(service.state)},
						  {"start_type", number(service.start_type)},
						  {"account", text(service.account)},
						  {"password", text(service.password)},
						  {"stop_delay_ms", number(service.stop_delay_ms)},
						  {"stopped_at_ms", number(static_cast<int64_t>(service.stopped_at_ms))}}));
	JsonValue	r = JsonValue::make_array();

	for (const auto &right : rights)
		r.push(object_of({{"sid", text(right.sid)}, {"right", text(right.right)}}));
	JsonValue	fl = JsonValue::make_object();

	for (const auto &[call, code] : failures)
		fl.set(call, number(code));
	JsonValue	c = JsonValue::make_array();

	for (const auto &call : calls)
		c.push(text(call));
	return object_of({{"computer_name", text(computer)},
					  {"host_name", text(host)},
					  {"users", std::move(u)},
					  {"accounts", std::move(n)},
					  {"files", std::move(f)},
					  {"services", std::move(s)},
					  {"rights", std::move(r)},
					  {"failures", std::move(fl)},
					  {"clock_ms", number(static_cast<int64_t>(clock))},
					  {"calls", std::move(c)}})
		.dump();
}

std::optional<FakeWorld>
FakeWorld::load(const std::string &dir)
{
	std::ifstream in(dir + "/world.json", std::ios::binary);

	if (!in)
		return FakeWorld();
	std::stringstream text;

	text << in.rdbuf();
	return from_json_text(text.str());
}

bool
FakeWorld::save(const std::string &dir) const
{
	const std::string path = dir + "/world.json";
	const std::string temporary = path + ".new";
	{
		std::ofstream out(temporary, std::ios::binary | std::ios::trunc);

		out << to_json_text();
		if (!out.flush())
			return false;
	}
	return std::rename(temporary.c_str(), path.c_str()) == 0;
}

/* ---- lookups ---- */

uint32_t
FakeWorld::enter(const std::string &call, const std::string &argument)
{
	calls.push_back(argument.empty() ? call : call + " " + argument);
	auto		it = failures.find(call);

	return it == failures.end() ? 0 : it->second;
}

FakeUser *
FakeWorld::find_user(const std::string &domain, const std::string &name)
{
	for (auto &u : users)
		if (same_name(u.domain, domain) && same_name(u.name, name))
			return &u;
	return nullptr;
}

FakeFile *
FakeWorld::find_file(const std::string &path)
{
	for (auto &f : files)
		if (f.path == path)
			return &f;
	return nullptr;
}

FakeService *
FakeWorld::find_service(const std::string &name)
{
	for (auto &s : services)
		if (same_name(s.name, name))
			return &s;
	return nullptr;
}

bool
FakeWorld::has_right(const std::string &sid, const std::string &right) const
{
	for (const auto &r : rights)
		if (r.sid == sid && r.right == right)
			return true;
	return false;
}

/* ---- Accounts ---- */

std::string
FakeWorld::computer_name()
{
	return computer;
}

std::string
FakeWorld::host_name()
{
	return host;
}

uint32_t
FakeWorld::find_local_user(const std::string &name)
{
	if (const uint32_t e = enter("find_local_user", name))
		return e;
	return find_user(computer, name) != nullptr ? 0 : kNerrUserNotFound;
}

uint32_t
FakeWorld::add_local_user(const LocalUserRequest &request)
{
	if (const uint32_t e = enter("add_local_user", request.name))
		return e;
	if (find_user(computer, request.name) != nullptr)
		return kNerrUserExists;
	FakeUser	user;

	user.name = request.name;
	user.domain = computer;
	user.password = request.password;
	user.comment = request.comment;
	user.sid = "S-1-5-21-7-7-7-" + std::to_string(1000 + users.size());
	users.push_back(std::move(user));
	return 0;
}

uint32_t
FakeWorld::set_password_never_expires(const std::string &name)
{
	if (const uint32_t e = enter("set_password_never_expires", name))
		return e;
	FakeUser   *user = find_user(computer, name);

	if (user == nullptr)
		return kNerrUserNotFound;
	user->password_never_expires = true;
	return 0;
}

bool
FakeWorld::logon_network(const std::string &domain, const std::string &user, const std::string &password)
{
	if (enter("logon_network", domain + "\\" + user) != 0)
		return false;
	const FakeUser *u = find_user(domain, user);

	return u != nullptr && u->password == password;
}

uint32_t
FakeWorld::lookup_sid(const std::string &name, std::string *sid)
{
	if (const uint32_t e = enter("lookup_sid", name))
		return e;
	for (const auto &n : names)
		if (same_name(n.name, name))
		{
			*sid = n.sid;
			return 0;
		}
	std::string domain,
				user;

	split_name(name, &domain, &user);
	if (const FakeUser *u = find_user(domain.empty() ? computer : domain, user))
	{
		*sid = u->sid;
		return 0;
	}
	return kErrorNoneMapped;
}

uint32_t
FakeWorld::open_policy(uint32_t access)
{
	return enter("open_policy", std::to_string(access));
}

uint32_t
FakeWorld::add_account_right(const std::string &sid, const std::string &right)
{
	if (const uint32_t e = enter("add_account_right", sid + " " + right))
		return e;
	if (!has_right(sid, right))
		rights.push_back({sid, right});
	return 0;
}

/* ---- FileAcl ---- */

uint32_t
FakeWorld::read_entries(const std::string &path, std::vector<AccessEntry> *entries)
{
	if (const uint32_t e = enter("read_entries", path))
		return e;
	const FakeFile *file = find_file(path);

	if (file == nullptr)
		return kErrorFileNotFound;
	*entries = file->entries;
	return 0;
}

uint32_t
FakeWorld::write_entries(const std::string &path, const std::vector<AccessEntry> &entries)
{
	if (const uint32_t e = enter("write_entries", path))
		return e;
	FakeFile   *file = find_file(path);

	if (file == nullptr)
		return kErrorFileNotFound;
	file->entries = entries;
	return 0;
}

uint32_t
FakeWorld::effective_access(const std::string &sid, const std::string &path, uint32_t *mask)
{
	if (const uint32_t e = enter("effective_access", sid + " " + path))
		return e;
	const FakeFile *file = find_file(path);

	if (file == nullptr)
		return kErrorFileNotFound;
	*mask = 0;
	for (const auto &e : file->entries)
		if (e.sid == sid || e.sid == kEveryoneSid)
			*mask |= e.mask;
	return 0;
}

/* ---- ServiceControl ---- */

void
FakeWorld::settle(FakeService &service)
{
	if (service.state == kServiceStopPending && clock >= service.stopped_at_ms)
		service.state = kServiceStopped;
}

uint32_t
FakeWorld::interrogate(const std::string &name, uint32_t *state)
{
	if (const uint32_t e = enter("interrogate", name))
		return e;
	FakeService *service = find_service(name);

	if (service == nullptr)
		return kErrorServiceDoesNotExist;
	settle(*service);
	if (service->state == kServiceStopped)
		return kErrorServiceNotActive;
	*state = service->state;
	return 0;
}

uint32_t
FakeWorld::stop(const std::string &name)
{
	if (const uint32_t e = enter("stop", name))
		return e;
	FakeService *service = find_service(name);

	if (service == nullptr)
		return kErrorServiceDoesNotExist;
	settle(*service);
	if (service->state == kServiceStopped)
		return kErrorServiceNotActive;
	if (service->state == kServiceRunning)
	{
		service->state = kServiceStopPending;
		service->stopped_at_ms = clock + service->stop_delay_ms;
		settle(*service);
	}
	return 0;
}

uint32_t
FakeWorld::start(const std::string &name)
{
	if (const uint32_t e = enter("start", name))
		return e;
	FakeService *service = find_service(name);

	if (service == nullptr)
		return kErrorServiceDoesNotExist;
	service->state = kServiceRunning;
	return 0;
}

uint32_t
FakeWorld::query_start_type(const std::string &name, uint32_t *start_type)
{
	if (const uint32_t e = enter("query_start_type", name))
		return e;
	const FakeService *service = find_service(name);

	if (service == nullptr)
		return kErrorServiceDoesNotExist;
	*start_type = service->start_type;
	return 0;
}

uint32_t
FakeWorld::change_logon(const std::string &name, uint32_t start_type, const std::string &account,
						const std::string &password)
{
	if (const uint32_t e = enter("change_logon", name + " " + account))
		return e;
	FakeService *service = find_service(name);

	if (service == nullptr)
		return kErrorServiceDoesNotExist;
	service->start_type = start_type;
	service->account = account;
	service->password = password;
	return 0;
}

uint32_t
FakeWorld::query_account(const std::string &name, std::string *account)
{
	if (const uint32_t e = enter("query_account", name))
		return e;
	const FakeService *service = find_service(name);

	if (service == nullptr)
		return kErrorServiceDoesNotExist;
	*account = service->account;
	return 0;
}

/* ---- Clock ---- */

uint64_t
FakeWorld::now_ms()
{
	return clock;
}

void
FakeWorld::sleep_ms(uint32_t ms)
{
	clock += ms;
}
