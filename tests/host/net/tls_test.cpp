// HTTPS to the authority: the certificate is verified, against the
// setting's certificate file when one is set.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "tests/host/net/net_fixture.h"

namespace taxdecl::test {
namespace {

// A self-signed certificate for the given subject-alternative name,
// written with its key as PEM files into dir.
struct TSelfSigned {
    std::string certFile, keyFile;
};

// Builds the certificate in memory, signs it with its own fresh key and writes both out. The paths
// are plain concatenation, so dir must end with a separator, and a different tag keeps one pair
// from overwriting another.
TSelfSigned MakeSelfSigned(const std::string& dir, const std::string& tag, const std::string& altName) {
    TSelfSigned out{dir + tag + "-cert.pem", dir + tag + "-key.pem"};
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 v3, the version that may carry the extensions
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago to an hour ahead, so a small clock difference does not matter.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("taxauthority test"),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    // The context starts uninitialised, so its configuration database is cleared before the
    // certificate is named as both issuer and subject.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_subject_alt_name, altName.c_str()}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // The signature covers the subject, dates, key and extensions, so it has to come after all of
    // them.
    X509_sign(cert, key, EVP_sha256());
    FILE* f = std::fopen(out.certFile.c_str(), "wb");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(out.keyFile.c_str(), "wb");
    // No cipher and no passphrase: the key is stored in the clear, and the server can load it
    // without a prompt.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

TEST_F(NetManagerTest, HttpsVerifiesTheAuthoritysCertificate) {
    auto good = MakeSelfSigned(files_.Path(), "good", "IP:127.0.0.1");
    auto otherName = MakeSelfSigned(files_.Path(), "other", "DNS:tax.example.cn");
    // Same subject and same address as the good certificate but another key, so a refusal here
    // cannot come from the name.
    auto stranger = MakeSelfSigned(files_.Path(), "stranger", "IP:127.0.0.1");
    TScriptedAuthority secure(good.certFile, good.keyFile);
    ASSERT_GT(secure.Port(), 0);
    secure.Reply({200, R"({"code":0,"message":"已加密接收"})"});
    auto other = std::make_unique<TScriptedAuthority>(otherName.certFile, otherName.keyFile);

    struct Case {
        std::string what, url, caFile;
        int32_t code;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"trusted through the setting", secure.Url(), good.certFile, 0, ""},
        {"not in the system's store", secure.Url(), "", -1, "证书"},
        {"another certificate trusted", secure.Url(), stranger.certFile, -1, "证书"},
        {"trusted but for another name", other->Url(), otherName.certFile, -1, "证书"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same net_ serves every round, so each Send has to go by the settings as they stand
        // at that moment.
        Set("authority.url", c.url);
        Set("authority.ca_file", c.caFile);
        EXPECT_EQ(net_->Send(Declaration({{"a.xml", WriteFile("a.xml", "加密")}}).get()), c.code);
        std::string msg = net_->GetErrorInfo()->GetErrorMsg();
        if (c.code == 0) {
            EXPECT_EQ(msg, "已加密接收");
        } else {
            // A failure message must give the full address tried as well as the reason.
            EXPECT_NE(msg.find(c.url + "/tran/6012"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
        }
    }
    // Four sends, but one recorded request: the refused connections ended before any declaration
    // data reached a handler.
    auto received = secure.Received();
    ASSERT_EQ(received.size(), 1u) << "only the verified connection carried the request";
    ASSERT_EQ(received[0].parts.size(), 2u);
    EXPECT_EQ(received[0].parts[1].content, "加密");
    EXPECT_TRUE(other->Received().empty());
}

}  // namespace
}  // namespace taxdecl::test
