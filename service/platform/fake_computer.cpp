/*
 * fake_computer.cpp
 *	  The fake computer of fake_computer.h and its state file.
 */
#include "fake_computer.h"

#include <strings.h>

#include <fstream>
#include <sstream>

#include "json_value.h"
#include "text_units.h"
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

JsonValue
strings_to_json(const std::vector<std::string> &strings)
{
	JsonValue	array = JsonValue::make_array();

	for (const auto &item : strings)
		array.push(text(item));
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
		user.administrator = u["administrator"].as_bool();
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
		service.start_delay_ms = as_u32(s["start_delay_ms"]);
		service.started_at_ms = static_cast<uint64_t>(s["started_at_ms"].as_int());
		service.start_result = as_u32(s["start_result"], kServiceRunning);
		service.progress = s["progress"].as_bool(true);
		service.check_point = as_u32(s["check_point"]);
		service.wait_hint_ms = as_u32(s["wait_hint_ms"]);
		service.exit_code = as_u32(s["exit_code"]);
		for (const auto &d : s["dependents"].items())
			service.dependents.push_back(d.as_string());
		w.services.push_back(std::move(service));
	}
	for (const auto &r : j["rights"].items())
		w.rights.push_back({r["sid"].as_string(), r["right"].as_string()});
	for (const auto &k : j["registry"].items())
	{
		FakeRegistryKey key;

		key.root = as_u32(k["root"], key.root);
		key.path = k["key"].as_string();
		for (const auto &v : k["values"].items())
		{
			RegistryValue value;
			const JsonValue &data = v["data"];

			value.type = as_u32(v["type"], kRegistryString);
			if (data.kind() == JsonValue::Kind::array)
				for (const auto &item : data.items())
					value.strings.push_back(item.as_string());
			else
				value.strings.push_back(data.as_string());
			value.terminated = v["terminated"].as_bool(true);
			key.values[v["name"].as_string()] = std::move(value);
		}
		w.registry.push_back(std::move(key));
	}
	if (j["dialog_answer"].kind() == JsonValue::Kind::string)
		w.dialog_answer = j["dialog_answer"].as_string();
	for (const auto &win : j["windows"].items())
	{
		FakeWindow	window;

		window.title = win["title"].as_string();
		for (const auto &c : win["children"].items())
		{
			window.children.push_back({0, c["class"].as_string()});
			window.texts.push_back(c["text"].as_string());
		}
		w.windows.push_back(std::move(window));
	}
	for (const auto &[call, code] : j["failures"].members())
		w.failures[call] = as_u32(code);
	w.clock = static_cast<uint64_t>(j["clock_ms"].as_int());
	w.password_min_length = static_cast<size_t>(j["password_min_length"].as_int());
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
						  {"password_never_expires", JsonValue::make_bool(user.password_never_expires)},
						  {"administrator", JsonValue::make_bool(user.administrator)}}));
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
						  {"stopped_at_ms", number(static_cast<int64_t>(service.stopped_at_ms))},
						  {"start_delay_ms", number(service.start_delay_ms)},
						  {"started_at_ms", number(static_cast<int64_t>(service.started_at_ms))},
						  {"start_result", number(service.start_result)},
						  {"progress", JsonValue::make_bool(service.progress)},
						  {"check_point", number(service.check_point)},
						  {"wait_hint_ms", number(service.wait_hint_ms)},
						  {"exit_code", number(service.exit_code)},
						  {"dependents", strings_to_json(service.dependents)}}));
	JsonValue	r = JsonValue::make_array();

	for (const auto &right : rights)
		r.push(object_of({{"sid", text(right.sid)}, {"right", text(right.right)}}));
	JsonValue	reg = JsonValue::make_array();

	for (const auto &key : registry)
	{
		JsonValue	values = JsonValue::make_array();

		for (const auto &[name, value] : key.values)
			values.push(object_of({{"name", text(name)},
								   {"type", number(value.type)},
								   {"data", value.type == kRegistryMultiString ? strings_to_json(value.strings)
									: text(value.strings.empty() ? "" : value.strings[0])},
								   {"terminated", JsonValue::make_bool(value.terminated)}}));
		reg.push(object_of({{"root", number(key.root)}, {"key", text(key.path)}, {"values", std::move(values)}}));
	}
	JsonValue	win = JsonValue::make_array();

	for (const auto &window : windows)
	{
		JsonValue	children = JsonValue::make_array();

		for (size_t i = 0; i < window.children.size(); i++)
			children.push(object_of({{"class", text(window.children[i].class_name)}, {"text", text(window.texts[i])}}));
		win.push(object_of({{"title", text(window.title)}, {"children", std::move(children)}}));
	}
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
					  {"registry", std::move(reg)},
					  {"dialog_answer", dialog_answer ? text(*dialog_answer) : JsonValue()},
					  {"windows", std::move(win)},
					  {"failures", std::move(fl)},
					  {"clock_ms", number(static_cast<int64_t>(clock))},
					  {"password_min_length", number(static_cast<int64_t>(password_min_length))},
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

bool
FakeWorld::is_administrator(const std::string &domain, const std::string &user)
{
	if (enter("is_administrator", domain + "\\" + user) != 0)
		return false;
	const FakeUser *u = find_user(domain, user);

	return u != nullptr && u->administrator;
}

uint32_t
FakeWorld::check_password_rules(const std::string &name, const std::string &password)
{
	if (const uint32_t e = enter("check_password_rules", name))
		return e;
	return vq_text_characters(password) < password_min_length ? kNerrPasswordTooShort : 0;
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
	if (service.state == kServiceStartPending && clock >= service.started_at_ms)
		service.state = service.start_result;
}

uint32_t
FakeWorld::open_manager()
{
	return enter("open_manager", "");
}

uint32_t
FakeWorld::open_service(const std::string &name)
{
	if (const uint32_t e = enter("open_service", name))
		return e;
	return find_service(name) == nullptr ? kErrorServiceDoesNotExist : 0;
}

uint32_t
FakeWorld::query_status(const std::string &name, ServiceStatus *status)
{
	if (const uint32_t e = enter("query_status", name))
		return e;
	FakeService *service = find_service(name);

	if (service == nullptr)
		return kErrorServiceDoesNotExist;
	clock += 1;					/* a query takes time, so a loop that polls without pause still ends */
	settle(*service);
	if ((service->state == kServiceStartPending || service->state == kServiceStopPending) && service->progress)
		service->check_point++;
	status->state = service->state;
	status->win32_exit_code = service->exit_code;
	status->check_point = service->check_point;
	status->wait_hint_ms = service->wait_hint_ms;
	return 0;
}

uint32_t
FakeWorld::active_dependents(const std::string &name, std::vector<std::string> *names)
{
	if (const uint32_t e = enter("active_dependents", name))
		return e;
	const FakeService *service = find_service(name);

	if (service == nullptr)
		return kErrorServiceDoesNotExist;
	names->clear();
	for (const std::string &dependent : service->dependents)
	{
		FakeService *d = find_service(dependent);

		if (d != nullptr)
		{
			settle(*d);
			if (d->state != kServiceStopped)
				names->push_back(dependent);
		}
	}
	return 0;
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
	settle(*service);
	if (service->state != kServiceStopped)
	{
		if (service->state != kServiceStartPending)
			service->state = kServiceRunning;
		return 0;
	}
	service->check_point = 0;
	if (service->start_delay_ms == 0)
		service->state = service->start_result;
	else
	{
		service->state = kServiceStartPending;
		service->started_at_ms = clock + service->start_delay_ms;
	}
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

/* ---- Registry ---- */

FakeRegistryKey *
FakeWorld::find_key(RegistryRoot root, const std::string &key)
{
	for (FakeRegistryKey &k : registry)
		if (k.root == static_cast<uint32_t>(root) && same_name(k.path, key))
			return &k;
	return nullptr;
}

uint32_t
FakeWorld::open_key(RegistryRoot root, const std::string &key, bool for_write)
{
	if (const uint32_t e = enter(for_write ? "open_key_write" : "open_key", key))
		return e;
	return find_key(root, key) == nullptr ? kErrorFileNotFound : 0;
}

uint32_t
FakeWorld::read_value(RegistryRoot root, const std::string &key, const std::string &name, RegistryValue *value)
{
	if (const uint32_t e = enter("read_value", key + " " + name))
		return e;
	const FakeRegistryKey *k = find_key(root, key);

	if (k == nullptr)
		return kErrorFileNotFound;
	for (const auto &[n, v] : k->values)
		if (same_name(n, name))
		{
			*value = v;
			return 0;
		}
	return kErrorFileNotFound;
}

uint32_t
FakeWorld::write_value(RegistryRoot root, const std::string &key, const std::string &name,
					   const RegistryValue &value)
{
	if (const uint32_t e = enter("write_value", key + " " + name))
		return e;
	FakeRegistryKey *k = find_key(root, key);

	if (k == nullptr)
		return kErrorFileNotFound;
	for (auto &[n, v] : k->values)
		if (same_name(n, name))
		{
			v = value;
			return 0;
		}
	k->values[name] = value;
	return 0;
}

/* ---- Dialogs ---- */

/* A window's identifier is its place in the list, shifted; a child's adds its place below. */
namespace
{

constexpr int kWindowShift = 32;

}								/* namespace */

std::optional<std::string>
FakeWorld::choose_file(const FileDialogRequest &request)
{
	enter(request.save ? "save_dialog" : "open_dialog", request.title);
	if (!dialog_answer || vq_text_characters(*dialog_answer) >= request.buffer_characters)
		return std::nullopt;
	return dialog_answer;
}

std::optional<uint64_t>
FakeWorld::find_window(const std::string &title)
{
	enter("find_window", title);
	for (size_t i = 0; i < windows.size(); i++)
		if (windows[i].title == title)
			return static_cast<uint64_t>(i + 1) << kWindowShift;
	return std::nullopt;
}

std::vector<ChildWindow>
FakeWorld::child_windows(uint64_t window)
{
	std::vector<ChildWindow> children;
	const size_t w = static_cast<size_t>(window >> kWindowShift);

	if (w == 0 || w > windows.size())
		return children;
	for (size_t i = 0; i < windows[w - 1].children.size(); i++)
		children.push_back({window | (i + 1), windows[w - 1].children[i].class_name});
	return children;
}

void
FakeWorld::set_window_text(uint64_t window, const std::string &text)
{
	const size_t w = static_cast<size_t>(window >> kWindowShift);
	const size_t c = static_cast<size_t>(window & 0xFFFFFFFFu);

	enter("set_window_text", std::to_string(c) + " " + text);
	if (w >= 1 && w <= windows.size() && c >= 1 && c <= windows[w - 1].texts.size())
		windows[w - 1].texts[c - 1] = text;
}

void
FakeWorld::message_box(const std::string &text, const std::string &caption)
{
	enter("message_box", text + " |" + caption);
}
