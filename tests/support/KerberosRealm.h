#pragma once

#include "RunProgram.h"
#include "TestFolders.h"

#include <chrono>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kuz::test {

// A Kerberos realm of its own for a test: MIT's KDC on a free loopback port, its database,
// configuration, keytabs and credential caches all in one temporary folder, removed with it.
// Nothing of the machine's own Kerberos set-up is read or changed: every program the tests
// start gets KRB5_CONFIG and KRB5_KDC_PROFILE naming this folder's files (environment()).
class KerberosRealm {
public:
    static constexpr const char* realm = "KUZ.TEST";
    static constexpr const char* userPassword = "Kuz.kerberos.1";

    // Why the KDC cannot run on this machine (its programs are missing), or nothing.
    static std::optional<std::string> unavailable() {
        for (const char* program : {kdcProgram, databaseProgram, adminProgram, kinitProgram})
            if (::access(program, X_OK) != 0)
                return std::string(program) +
                       " is missing: install krb5-kdc, krb5-admin-server and krb5-user "
                       "(scripts/setup.sh)";
        return std::nullopt;
    }

    KerberosRealm() {
        port_ = freeLoopbackPort();
        writeFile(folder_ / "krb5.conf", clientConfiguration());
        writeFile(folder_ / "kdc.conf", kdcConfiguration());
        admin({databaseProgram, "create", "-s", "-r", realm, "-P", "Kuz.master.key"});
        kdc_ = startKdc();
    }
    ~KerberosRealm() { kdc_.reset(); } // before its folder goes
    KerberosRealm(const KerberosRealm&) = delete;
    KerberosRealm& operator=(const KerberosRealm&) = delete;

    // The variables that point a program at this realm; a test adds its own KRB5CCNAME.
    std::map<std::string, std::optional<std::string>> environment() const {
        return {{"KRB5_CONFIG", (folder_ / "krb5.conf").string()},
                {"KRB5_KDC_PROFILE", (folder_ / "kdc.conf").string()},
                {"KRB5_TRACE", std::nullopt},
                {"KRB5CCNAME", std::nullopt},
                {"KRB5_CLIENT_KTNAME", std::nullopt},
                {"KRB5_KTNAME", std::nullopt}};
    }

    // A user principal with userPassword; maxLife such as "10s" limits its tickets.
    void addUser(const std::string& name, const std::string& maxLife = {}) {
        std::string query = "addprinc -pw " + std::string(userPassword);
        if (!maxLife.empty())
            query += " -maxlife " + maxLife;
        kadmin(query + " " + name);
    }

    // A service principal with a random key, written to a keytab file of the folder.
    std::filesystem::path addService(const std::string& principal, const std::string& keytab) {
        kadmin("addprinc -randkey " + principal);
        const std::filesystem::path path = folder_ / keytab;
        kadmin("ktadd -k " + path.string() + " " + principal);
        return path;
    }

    // A keytab of the user's key, for sign-in without a password (kinit -k, KRB5_CLIENT_KTNAME).
    std::filesystem::path userKeytab(const std::string& name) {
        const std::filesystem::path path = folder_ / (name + ".keytab");
        kadmin("ktadd -norandkey -k " + path.string() + " " + name);
        return path;
    }

    // A credential cache file of the folder, named by the test (its KRB5CCNAME is
    // "FILE:" + path); kinit fills it with a ticket of `lifetime` (kinit -l) when given.
    std::filesystem::path signIn(const std::string& user, const std::string& cache,
                                 const std::string& lifetime = {}) {
        const std::filesystem::path path = folder_ / cache;
        writeFile(folder_ / "password", std::string(userPassword) + "\n");
        std::vector<std::string> args = {"/bin/sh", "-c",
                                         std::string(kinitProgram) +
                                             (lifetime.empty() ? "" : " -l " + lifetime) + " " +
                                             user + " < " + (folder_ / "password").string()};
        auto env = environment();
        env["KRB5CCNAME"] = "FILE:" + path.string();
        const ProgramRun run = runProgram(args, folder_.path(), env);
        if (run.status != 0)
            throw std::runtime_error("kinit " + user + " failed: " + run.err);
        return path;
    }

    int port() const { return port_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    std::string kdcLog() const { return readFile(folder_ / "kdc.log"); }

private:
    static constexpr const char* kdcProgram = "/usr/sbin/krb5kdc";
    static constexpr const char* databaseProgram = "/usr/sbin/kdb5_util";
    static constexpr const char* adminProgram = "/usr/sbin/kadmin.local";
    static constexpr const char* kinitProgram = "/usr/bin/kinit";

    static int freeLoopbackPort() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(s);
            throw std::runtime_error("no free loopback port for the KDC");
        }
        ::close(s);
        return ntohs(address.sin_port);
    }

    // Names only 127.0.0.1 and never asks DNS, so that service names stay as written.
    std::string clientConfiguration() const {
        return "[libdefaults]\n default_realm = " + std::string(realm) +
               "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n rdns = false\n"
               " dns_canonicalize_hostname = false\n udp_preference_limit = 1\n"
               "[realms]\n " +
               realm + " = {\n  kdc = 127.0.0.1:" + std::to_string(port_) + "\n }\n";
    }

    std::string kdcConfiguration() const {
        const std::string f = folder_.path().string();
        return "[kdcdefaults]\n kdc_listen = 127.0.0.1:" + std::to_string(port_) +
               "\n kdc_tcp_listen = 127.0.0.1:" + std::to_string(port_) + "\n[realms]\n " + realm +
               " = {\n  database_name = " + f + "/principal\n  key_stash_file = " + f +
               "/stash\n  acl_file = " + f + "/kadm5.acl\n  max_life = 10h\n }\n" +
               "[logging]\n kdc = FILE:" + f + "/kdc.log\n";
    }

    void kadmin(const std::string& query) { admin({adminProgram, "-q", query}); }

    void admin(const std::vector<std::string>& args) {
        const ProgramRun run = runProgram(args, folder_.path(), environment());
        // kadmin.local reports a refused query on standard error and still exits with 0.
        if (run.status != 0 || run.err.find("rror") != std::string::npos)
            throw std::runtime_error(args[0] + " failed: " + run.err);
    }

    // The KDC in the foreground (-n), in a session of its own, stopped with the realm.
    std::unique_ptr<RunningProgram> startKdc() {
        auto kdc = std::make_unique<RunningProgram>(
            std::vector<std::string>{kdcProgram, "-n", "-P", (folder_ / "kdc.pid").string()},
            folder_.path(), environment());
        // Ready when its log says it listens.
        for (int i = 0; i < 500; ++i) {
            if (kdcLog().find("commencing operation") != std::string::npos)
                return kdc;
            if (!kdc->running())
                throw std::runtime_error("the KDC stopped at start: " + kdcLog());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("the KDC did not start: " + kdcLog());
    }

    TempFolder folder_;
    int port_ = 0;
    std::unique_ptr<RunningProgram> kdc_;
};

} // namespace kuz::test
