/*
 * bench_auth.cpp
 *	  The password check: md5_crypt_verify of an md5 reply against a role
 *	  whose stored password is in MD5 form (a catalog cache hit, two
 *	  digests and a comparison), with the anchor vq_md5_hash of the same
 *	  bytes (one digest of the 35-byte stored form and the 4-byte salt).
 *	  The ratio shows what the catalog lookup adds to the digests.
 *
 * The role is written into a copy of the test cluster and committed; every
 * check runs inside one open transaction, as authentication does.
 */
#include "bench_cluster_catalog.h"

#include "access/xact.h"
#include "common/md5.h"
#include "libwq/auth.h"
#include "libwq/hba.h"
#include "libwq/libwq-be.h"
#include "vq_test_catalog.h"

#include <cstring>
#include <string>

namespace
{

constexpr Oid kRole = 20100;
const char	kSalt[4] = {'\x11', '\x22', '\x33', '\x44'};
std::string reply;
std::string stored;

void
start_role()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("auth", 1000);

	char		form[36];

	(void) vq_md5_encrypt("a password", "bencher", strlen("bencher"), form);
	stored = form;

	char		answer[36];

	(void) vq_md5_encrypt(stored.c_str() + 3, kSalt, 4, answer);
	reply = answer;

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	vq_test_catalog_add_role({.oid = kRole, .name = "bencher", .password = stored.c_str()});
	CommitTransactionCommand();
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	started = true;
}

void
BM_Md5CryptVerify(benchmark::State &state)
{
	start_role();

	HbaEntry	line{};
	Port		port{};

	line.auth_method = AUTH_METHOD_MD5;
	port.matched_access_line = &line;
	port.requested_user = const_cast<char *>("bencher");
	memcpy(port.password_salt, kSalt, 4);
	for (auto _ : state)
	{
		int			status = md5_crypt_verify(&port, "bencher", reply.c_str());

		benchmark::DoNotOptimize(status);
	}
}
BENCHMARK(BM_Md5CryptVerify);

/* The anchor: one digest of the stored form and the salt. */
void
BM_Md5HashAnchor(benchmark::State &state)
{
	start_role();

	std::string bytes = stored + std::string(kSalt, 4);
	char		hex[33];

	for (auto _ : state)
	{
		bool		ok = vq_md5_hash(bytes.data(), bytes.size(), hex);

		benchmark::DoNotOptimize(ok);
		benchmark::DoNotOptimize(hex);
	}
}
BENCHMARK(BM_Md5HashAnchor);

}							/* namespace */

VQ_BENCHMARK_MAIN();
